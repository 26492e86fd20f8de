#include "console/console_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "console/server_status.h"
#include "data/map_file.h"
#include "net/ban_list.h"
#include "net/clients.h"
#include "net/delivery.h"
#include "net/protocol.h"
#include "net/send.h"
#include "net/texts.h"
#include "rules/match_inputs.h"
#include "world/locks.h"
#include "world/printable_text.h"

namespace {

int Reset(Match& match, const char*) {
    ResetMatch(match);
    return CONSOLE_CONTINUE;
}

int Quit(Match& match, const char*) {
    match.events.Notice(SHUTDOWN_NOTICE);
    WaitForDelivery(1000);  // the line leaves before the process ends
    std::printf("Server going dooooown\n");
    return CONSOLE_QUIT;
}

int WarmupCommand(Match& match, const char*) {
    Warmup(match);
    return CONSOLE_CONTINUE;
}

int Who(Match& match, const char*) {
    ListClients(match);
    return CONSOLE_CONTINUE;
}

int Udp(Match& match, const char*) {
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        std::printf("client %i udp %i\n", slot, match.seats[slot].udpEnabled.get());
    return CONSOLE_CONTINUE;
}

// The argument names a slot only when it starts with a number (leading
// spaces allowed, trailing text ignored); an empty or wordy argument names
// none, so a mistyped "/kick" never drops the client in slot 0.
bool ReadSlotNumber(const char* argument, int* slot) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(argument, &end, 10);
    if (end == argument || errno == ERANGE || value < 0 || value >= MAX_PLAYERS) return false;
    *slot = static_cast<int>(value);
    return true;
}

// DropClient prints the "Client ... dropped" line when the slot is used;
// anything else gets a line that says why nothing happened.
int Kick(Match& match, const char* argument) {
    int slot;
    if (ReadSlotNumber(argument, &slot) && KickSeat(match, slot) == InputResult::kAccepted)
        return CONSOLE_CONTINUE;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(argument, &end, 10);
    if (end != argument && errno != ERANGE)
        std::printf("no client in slot %ld\n", number);
    else
        std::printf("kick needs a slot number 0..%d: '%s'\n", MAX_PLAYERS - 1,
                    PrintableText(argument).c_str());
    return CONSOLE_CONTINUE;
}

int Load(Match& match, const char* argument) {
    LoadMatchMap(match, argument);
    return CONSOLE_CONTINUE;
}

int Say(Match& match, const char* argument) {
    OperatorSay(match, argument);
    return CONSOLE_CONTINUE;
}

int Status(Match& match, const char*) {
    ServerStatus status;
    ReadServerStatus(match, status);
    PrintServerStatus(status);
    return CONSOLE_CONTINUE;
}

// "/ban NAME|ADDRESS [minutes] [reason]": the ban holds at once, and a
// connected player it names loses the slot.
int Ban(Match& match, const char* argument) {
    char target[CONSOLE_LINE_SIZE] = "";
    int consumed = 0;
    if (std::sscanf(argument, " %255s%n", target, &consumed) != 1) {
        std::printf("ban needs NAME or ADDRESS [minutes] [reason]\n");
        return CONSOLE_CONTINUE;
    }
    const char* rest = argument + consumed;
    while (*rest == ' ') ++rest;
    char* end = nullptr;
    long minutes = std::strtol(rest, &end, 10);
    if (end == rest || minutes < 0 || minutes > 525600 * 10) {
        minutes = 0;
    } else {
        rest = end;
        while (*rest == ' ') ++rest;
    }
    std::string error;
    const time_t now = std::time(nullptr);
    if (!AddBan(target, static_cast<int>(minutes), rest, now, &error)) {
        std::printf("%s\n", error.c_str());
        return CONSOLE_CONTINUE;
    }
    if (minutes > 0)
        std::printf("banned %s for %ld minutes%s%s\n", PrintableText(target).c_str(), minutes,
                    *rest ? ": " : "", PrintableText(rest).c_str());
    else
        std::printf("banned %s for good%s%s\n", PrintableText(target).c_str(), *rest ? ": " : "",
                    PrintableText(rest).c_str());
    if (!error.empty()) std::printf("%s\n", error.c_str());
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        char name[PLAYER_NAME_SIZE];
        HostAddress host;
        bool used;
        {
            LockGuard guard(match.seatLock);  // name and address of one client, not torn by a new join
            used = match.seats[slot].state >= SLOT_USED;
            std::memcpy(name, match.seats[slot].name, sizeof name);
            host = HostOf(match.seats[slot].udpAddress);
        }
        if (used && IsBanned(host, name, now)) DropClient(match, slot);
    }
    return CONSOLE_CONTINUE;
}

int Unban(Match&, const char* argument) {
    char target[CONSOLE_LINE_SIZE] = "";
    if (std::sscanf(argument, " %255s", target) != 1) {
        std::printf("unban needs NAME or ADDRESS\n");
        return CONSOLE_CONTINUE;
    }
    std::string error;
    if (RemoveBan(target, &error))
        std::printf("unbanned %s\n", PrintableText(target).c_str());
    else
        std::printf("no ban on %s\n", PrintableText(target).c_str());
    if (!error.empty()) std::printf("%s\n", error.c_str());
    return CONSOLE_CONTINUE;
}

int Bans(Match&, const char*) {
    std::fputs(DescribeBans(std::time(nullptr)).c_str(), stdout);
    return CONSOLE_CONTINUE;
}

struct Command {
    const char* word;
    int (*run)(Match& match, const char* argument);
};

// Compared in this order; the first whole-word, case-sensitive match runs.
constexpr Command COMMANDS[] = {
    {"/reset", Reset}, {"/quit", Quit},   {"/warmup", WarmupCommand},
    {"/who", Who},     {"/udp", Udp},     {"/kick", Kick},
    {"/load", Load},   {"/say", Say},     {"/status", Status},
    {"/ban", Ban},     {"/unban", Unban}, {"/bans", Bans},
};

}  // namespace

int RunConsoleLine(Match& match, ConsoleState& state, const char* line) {
    TakeWordAndArgument(state, line);
    for (const Command& command : COMMANDS)
        if (std::strcmp(state.word, command.word) == 0) return command.run(match, state.argument);
    if (state.word[0] != '\0') std::printf("unknown command: %s\n", PrintableText(state.word).c_str());
    return CONSOLE_CONTINUE;
}
