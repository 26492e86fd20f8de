#include "rules/match.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "net/clients.h"
#include "net/protocol.h"
#include "net/send.h"
#include "net/texts.h"
#include "rules/map_rotation.h"
#include "rules/units.h"
#include "world/clock.h"
#include "world/loop_health.h"
#include "world/printable_text.h"
#include "world/server_counters.h"

namespace {
void LogMatchEnd(Match& match, int result, uint32_t startedMs) {
    const uint32_t ms = NowMs() - startedMs;
    if (result == NO_WINNER) {
        std::printf("match ended: no winner duration %u.%01u s\n", ms / 1000, ms % 1000 / 100);
        CountMatch(MATCH_NO_WINNER);
        return;
    }
    char name[PLAYER_NAME_SIZE];
    CopyClientName(match, result, name);
    std::printf("match ended: winner slot %d name %s duration %u.%01u s\n", result,
                PrintableText(name).c_str(), ms / 1000, ms % 1000 / 100);
    CountMatch(MATCH_WON);
}

// The match loop ended without a result: a stop, or /reset or /warmup took
// the phase back to the lobby.
void LogMatchAbort(Match& match, uint32_t startedMs) {
    const uint32_t ms = NowMs() - startedMs;
    char map[MAP_NAME_SIZE];
    match.CopyMapName(map);
    std::printf("match aborted: map %s duration %u.%01u s cause %s\n", PrintableText(map).c_str(), ms / 1000,
                ms % 1000 / 100, running == 0 ? "stop" : "reset");
    CountUp(serverCounters.matchesAborted);
}
}  // namespace

void MatchControlLoop(Match& match) {
    MarkLoopTurn(LOOP_MAIN);  // also when a stop came first: the loop has been reached
    while (running != 0) {
        MarkLoopTurn(LOOP_MAIN);
        if (match.clientCount < 2) match.gameState = GAME_LOBBY;
        if (!AllPlayersReady(match)) {
            // Only a ready toggle or a seat given up can make every player
            // ready: sleep until one comes (the bound keeps the loop's health
            // marks coming).
            match.lobbyChanged.WaitFor(std::chrono::milliseconds(LOBBY_WAIT_MS));
            continue;
        }
        StartMatch(match);
        match.SetAllResources(MATCH_RESOURCES);
        const uint32_t startedMs = NowMs();
        match.runningSinceMs = startedMs | 1;  // never 0
        bool ended = false;
        while (match.gameState == GAME_RUNNING && running != 0) {
            MarkLoopTurn(LOOP_MAIN);
            const int result = CheckEndOfMatch(match);
            if (result >= 0) {
                LogMatchEnd(match, result, startedMs);
                FinishMatch(match, result);
                LoadNextMap(match);
                ended = true;
                break;
            }
        }
        match.runningSinceMs = 0;
        if (!ended) LogMatchAbort(match, startedMs);
    }
}

void FinishMatch(Match& match, int result) {
    SendVictory(match, result);  // nothing for NO_WINNER
    match.ClearReadyFlags();
    match.ClearDefeatFlags();
    match.SetAllResources(LOBBY_RESOURCES);
    match.gameState = GAME_LOBBY;
}

bool AllPlayersReady(Match& match) {
    int ready = 0;
    for (const auto& seat : match.seats)
        if (seat.ready > NOT_READY) ++ready;
    return ready == match.clientCount && ready >= 2;
}

void SendStartPositions(Match& match) {
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        if (match.seats[slot].state < SLOT_USED) continue;
        match.events.StartCell(slot, match.startPositions[slot]);
    }
}

void PlaceInitialUnits(Match& match) {
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        if (match.seats[slot].state < SLOT_USED) continue;
        CellPos cell{};
        const int unit = CreateUnitNear(match, match.startPositions[slot], INITIAL_UNIT_TYPE, slot, cell);
        if (unit != NO_UNIT) match.events.UnitCreated(cell, unit, slot, INITIAL_UNIT_TYPE);
        SleepMs(INITIAL_UNIT_PAUSE_MS);
    }
}

void StartMatch(Match& match) {
    match.ResetWorld();
    SendStartPositions(match);
    const uint32_t t0 = NowMs();
    match.gameState = GAME_STARTING;
    match.events.CountdownStarted(COUNTDOWN_MS);
    // Sleeps until the five seconds are up, in steps of at most 100 ms so a
    // stop (or a clock set by a test) is seen soon.
    for (;;) {
        const int32_t left = static_cast<int32_t>(t0 + COUNTDOWN_MS - NowMs());
        if (left <= 0 || running == 0) break;
        MarkLoopTurn(LOOP_MAIN);
        SleepMs(static_cast<uint32_t>(left < 100 ? left : 100));
    }
    match.gameState = GAME_RUNNING;
    SleepMs(FIRST_UNIT_PAUSE_MS);
    PlaceInitialUnits(match);
    char map[MAP_NAME_SIZE];
    match.CopyMapName(map);
    int players = 0;
    std::string names;  // "slot 0 ann, slot 1 bob"
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        if (match.seats[slot].state < SLOT_USED) continue;
        ++players;
        char name[PLAYER_NAME_SIZE];
        CopyClientName(match, slot, name);
        names +=
            (names.empty() ? "slot " : ", slot ") + std::to_string(slot) + " " + PrintableText(name).c_str();
    }
    std::printf("match started: map %s players %d: %s\n", PrintableText(map).c_str(), players, names.c_str());
}

int CheckEndOfMatch(Match& match) {
    SleepMs(END_CHECK_PAUSE_MS);
    return EvaluateEndOfMatch(match);
}

int EvaluateEndOfMatch(Match& match) {
    int inPlay = 0;
    int winner = NO_WINNER;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        if (match.seats[slot].state == SLOT_FREE) continue;
        if (match.seats[slot].defeated == IN_PLAY && CountUnitsOfPlayer(match, slot) >= 1) {
            ++inPlay;
            winner = slot;
        } else if (match.seats[slot].defeated == DEFEATED) {
            continue;
        } else {
            SendDefeat(match, slot);
            char name[PLAYER_NAME_SIZE];
            CopyClientName(match, slot, name);
            std::printf("player defeated: slot %d name %s\n", slot, PrintableText(name).c_str());
            match.seats[slot].defeated = DEFEATED;
            match.seats[slot].resources = 0;
        }
    }
    if (inPlay >= 2) return -1;
    return winner;  // the one slot in play, or NO_WINNER
}

void SendVictory(Match& match, int slot) {
    if (IsPlayerSlot(slot)) match.events.Victory(slot);
}
void SendDefeat(Match& match, int slot) {
    if (IsPlayerSlot(slot)) match.events.Defeat(slot);
}

void SendWaitingForPlayers(Match& match) {
    // Room for eight names of 31 characters, each with a space.
    char list[32 + MAX_PLAYERS * PLAYER_NAME_SIZE];
    list[0] = '\0';
    int used = 0;
    {
        LockGuard guard(match.seatLock);
        for (int slot = 0; slot < MAX_PLAYERS; ++slot)
            if (match.seats[slot].state >= SLOT_USED && match.seats[slot].ready <= NOT_READY)
                used += std::snprintf(list + used, sizeof list - used, "%s ", match.seats[slot].name);
    }
    match.events.WaitingForPlayers(list);
}
