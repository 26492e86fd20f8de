#include "rules/match.h"

#include <cstdio>
#include <cstring>

#include "net/clients.h"
#include "net/protocol.h"
#include "net/send.h"
#include "net/texts.h"
#include "rules/units.h"
#include "world/clock.h"
#include "world/loop_health.h"
#include "world/server_counters.h"

namespace {
// Message 20000 or 20001, with its NUL, to the client in the slot, if any.
void SendResult(int slot, int code) {
    char text[MSG_BUFFER_SIZE + 1];
    SendToClient(slot, text, FormatMatchResult(text, sizeof text, code) + 1);
}
}  // namespace

namespace {
void LogMatchEnd(ServerContext& context, int result, uint32_t startedMs) {
    const uint32_t ms = NowMs() - startedMs;
    if (result == NO_WINNER) {
        std::printf("match ended: no winner duration %u.%01u s\n", ms / 1000, ms % 1000 / 100);
        CountMatch(MATCH_NO_WINNER);
        return;
    }
    char name[PLAYER_NAME_SIZE];
    CopyClientName(context, result, name);
    std::printf("match ended: winner slot %d name %s duration %u.%01u s\n", result, name, ms / 1000,
                ms % 1000 / 100);
    CountMatch(MATCH_WON);
}
}  // namespace

void MatchControlLoop(ServerContext& context) {
    MarkLoopTurn(LOOP_MAIN);  // also when a stop came first: the loop has been reached
    while (running != 0) {
        MarkLoopTurn(LOOP_MAIN);
        if (clientCount < 2) gameState = GAME_LOBBY;
        SleepMs(1);
        if (!AllPlayersReady()) continue;
        StartMatch(context);
        SetAllResources(MATCH_RESOURCES);
        const uint32_t startedMs = NowMs();
        while (gameState == GAME_RUNNING && running != 0) {
            MarkLoopTurn(LOOP_MAIN);
            const int result = CheckEndOfMatch(context, context.clients);
            if (result >= 0) {
                LogMatchEnd(context, result, startedMs);
                FinishMatch(context.clients, result);
                break;
            }
        }
    }
}

void FinishMatch(ClientSlot* clients, int result) {
    SendVictory(clients, result);  // nothing for NO_WINNER
    ClearReadyFlags();
    ClearDefeatFlags();
    SetAllResources(LOBBY_RESOURCES);
    gameState = GAME_LOBBY;
}

bool AllPlayersReady() {
    int ready = 0;
    for (const auto& flag : playerReady)
        if (flag > NOT_READY) ++ready;
    return ready == clientCount && ready >= 2;
}

void SendStartPositions(ServerContext& context) {
    char text[MSG_BUFFER_SIZE + 1];
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        if (context.slotState[slot] < SLOT_USED) continue;
        const CellPos start = startPositions[slot];
        SendToSlot(context, slot, text, FormatStartPosition(text, sizeof text, start));  // no NUL
    }
}

void PlaceInitialUnits(ServerContext& context) {
    char text[MSG_BUFFER_SIZE + 1];
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        if (context.slotState[slot] < SLOT_USED) continue;
        CellPos cell{};
        const int unit = CreateUnitNear(startPositions[slot], INITIAL_UNIT_TYPE, slot, cell);
        if (unit != NO_UNIT) {
            FormatUnitCreated(text, sizeof text, cell, unit, slot, INITIAL_UNIT_TYPE);
            BroadcastTcp(context, text);
        }
        SleepMs(INITIAL_UNIT_PAUSE_MS);
    }
}

void StartMatch(ServerContext& context) {
    ResetWorld();
    SendStartPositions(context);
    const uint32_t t0 = NowMs();
    gameState = GAME_STARTING;
    // Short pauses rather than a busy loop: the wait ends within a
    // millisecond of the five seconds and leaves the processor to the others.
    while (!TimeReached(NowMs(), t0 + COUNTDOWN_MS) && running != 0) {
        MarkLoopTurn(LOOP_MAIN);
        SleepMs(1);
    }
    gameState = GAME_RUNNING;
    SleepMs(FIRST_UNIT_PAUSE_MS);
    PlaceInitialUnits(context);
    char map[MAP_NAME_SIZE];
    CopyMapName(map);
    int players = 0;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (context.slotState[slot] >= SLOT_USED) ++players;
    std::printf("match started: map %s players %d\n", map, players);
}

int CheckEndOfMatch(ServerContext& context, ClientSlot* clients) {
    SleepMs(END_CHECK_PAUSE_MS);
    return EvaluateEndOfMatch(context, clients);
}

int EvaluateEndOfMatch(ServerContext& context, ClientSlot* clients) {
    int inPlay = 0;
    int winner = NO_WINNER;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        if (context.slotState[slot] == SLOT_FREE) continue;
        if (playerDefeated[slot] == IN_PLAY && CountUnitsOfPlayer(slot) >= 1) {
            ++inPlay;
            winner = slot;
        } else if (playerDefeated[slot] == DEFEATED) {
            continue;
        } else {
            SendDefeat(clients, slot);
            char name[PLAYER_NAME_SIZE];
            CopyClientName(context, slot, name);
            std::printf("player defeated: slot %d name %s\n", slot, name);
            playerDefeated[slot] = DEFEATED;
            playerResources[slot] = 0;
        }
    }
    if (inPlay >= 2) return -1;
    return winner;  // the one slot in play, or NO_WINNER
}

void SendVictory(ClientSlot*, int slot) { SendResult(slot, MSG_VICTORY); }
void SendDefeat(ClientSlot*, int slot) { SendResult(slot, MSG_DEFEAT); }

void SendWaitingForPlayers(ClientSlot* clients, ServerContext& context) {
    // Room for eight names of 31 characters, each with a space.
    char list[32 + MAX_PLAYERS * PLAYER_NAME_SIZE];
    list[0] = '\0';
    int used = 0;
    {
        LockGuard guard(ClientsLock());
        for (int slot = 0; slot < MAX_PLAYERS; ++slot)
            if (context.slotState[slot] >= SLOT_USED && playerReady[slot] <= NOT_READY)
                used += std::snprintf(list + used, sizeof list - used, "%s ", clients[slot].name);
    }
    char text[MSG_BUFFER_SIZE + 1];
    FormatWaitingForPlayers(text, sizeof text, list);
    BroadcastTcp(context, text);
}
