#include "console/console_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/map_file.h"
#include "net/clients.h"
#include "net/delivery.h"
#include "net/protocol.h"
#include "net/send.h"
#include "service/server_status.h"

namespace {

int Reset(ServerContext& context, const char*) {
    gameState = GAME_LOBBY;  // first: the end-of-match check must not see the emptied world
    ResetWorld();
    BroadcastTcp(context, "9999#0#0#0#0#");
    ClearReadyFlags();
    ClearDefeatFlags();
    std::printf("World reset\n");
    return CONSOLE_CONTINUE;
}

int Quit(ServerContext& context, const char*) {
    BroadcastTcp(context, "1#0#0#CONSOLE#Server shutting down#");
    WaitForDelivery(1000);  // the line leaves before the process ends
    std::printf("Server going dooooown\n");
    return CONSOLE_QUIT;
}

int Warmup(ServerContext& context, const char*) {
    char text[MSG_BUFFER_SIZE + 1];
    std::snprintf(text, sizeof text, "1#0#0#CONSOLE#Going to warmup mode#");
    for (auto& ready : playerReady) ready = -1;
    gameState = GAME_LOBBY;
    ResetWorld();
    BroadcastTcp(context, text);
    return CONSOLE_CONTINUE;
}

int Who(ServerContext& context, const char*) {
    ListClients(context);
    return CONSOLE_CONTINUE;
}

int Udp(ServerContext& context, const char*) {
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        std::printf("client %i udp %i\n", slot, context.clients[slot].udpEnabled.get());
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

int Kick(ServerContext& context, const char* argument) {
    int slot;
    if (ReadSlotNumber(argument, &slot)) DropClient(context, slot);
    return CONSOLE_CONTINUE;
}

int Load(ServerContext& context, const char* argument) {
    // LoadMap refuses an over-long name, a missing file, a malformed one and
    // a map without a start position for every used slot, with its own
    // message, and leaves the current map in place.
    if (LoadMap(argument, context.slotState) != 0) return CONSOLE_CONTINUE;
    SetMapName(argument);
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) SendWelcome(context, slot);  // used slots only
    return CONSOLE_CONTINUE;
}

int Say(ServerContext& context, const char* argument) {
    char text[MSG_BUFFER_SIZE + 1];
    std::snprintf(text, sizeof text, "1#0#0#%s#%s", "CONSOLE", argument);
    BroadcastTcp(context, text);
    return CONSOLE_CONTINUE;
}

int Status(ServerContext& context, const char*) {
    ServerStatus status;
    ReadServerStatus(context, status);
    PrintServerStatus(status);
    return CONSOLE_CONTINUE;
}

struct Command {
    const char* word;
    int (*run)(ServerContext& context, const char* argument);
};

// Compared in this order; the first whole-word, case-sensitive match runs.
constexpr Command COMMANDS[] = {
    {"/reset", Reset}, {"/quit", Quit}, {"/warmup", Warmup}, {"/who", Who},
    {"/udp", Udp},     {"/kick", Kick}, {"/load", Load},     {"/say", Say},
    {"/status", Status},
};

}  // namespace

int RunConsoleLine(ServerContext& context, ConsoleState& state, const char* line) {
    TakeWordAndArgument(state, line);
    for (const Command& command : COMMANDS)
        if (std::strcmp(state.word, command.word) == 0) return command.run(context, state.argument);
    return CONSOLE_CONTINUE;
}
