#include "console/console_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/server_status.h"
#include "net/delivery.h"
#include "net/protocol.h"
#include "net/send.h"
#include "net/texts.h"
#include "rules/match_inputs.h"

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

int Kick(Match& match, const char* argument) {
    int slot;
    if (ReadSlotNumber(argument, &slot)) KickSeat(match, slot);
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

struct Command {
    const char* word;
    int (*run)(Match& match, const char* argument);
};

// Compared in this order; the first whole-word, case-sensitive match runs.
constexpr Command COMMANDS[] = {
    {"/reset", Reset}, {"/quit", Quit}, {"/warmup", WarmupCommand},
    {"/who", Who},     {"/udp", Udp},   {"/kick", Kick},
    {"/load", Load},   {"/say", Say},   {"/status", Status},
};

}  // namespace

int RunConsoleLine(Match& match, ConsoleState& state, const char* line) {
    TakeWordAndArgument(state, line);
    for (const Command& command : COMMANDS)
        if (std::strcmp(state.word, command.word) == 0) return command.run(match, state.argument);
    return CONSOLE_CONTINUE;
}
