#include "rules/match_inputs.h"

#include <cstdio>

#include "data/map_file.h"
#include "net/clients.h"
#include "net/texts.h"
#include "rules/units.h"
#include "world/printable_text.h"

bool CommandableBy(Match& match, int unit, int seat) {
    return IsUnitIndex(unit) && match.units[unit].unitType != 0 && match.units[unit].owner == seat;
}

namespace {
bool SeatUsed(const Match& match, int seat) {
    return IsPlayerSlot(seat) && match.seats[seat].state >= SLOT_USED;
}

InputResult UnitRefusal(Match& match, int seat, int unit) {
    if (!IsUnitIndex(unit) || match.units[unit].unitType == 0) return InputResult::kNoSuchUnit;
    if (!CommandableBy(match, unit, seat)) return InputResult::kNotYourUnit;
    return InputResult::kAccepted;
}

// The first refusal of `each` over the listed units, every unit tried.
template <typename Each>
InputResult ForEachListed(const int32_t* units, int count, Each each) {
    if (count <= 0) return InputResult::kNothingListed;
    InputResult first = InputResult::kAccepted;
    for (int i = 0; i < count; ++i) {
        const InputResult result = each(units[i]);
        if (first == InputResult::kAccepted) first = result;
    }
    return first;
}

bool AnyFreeRecord(const Match& match) {
    for (const Unit& unit : match.units)
        if (unit.unitType == 0) return true;
    return false;
}

// Why CreateUnitNear made nothing, read after it.
InputResult BuildRefusal(Match& match, CellPos start) {
    if (match.gameState == GAME_STARTING) return InputResult::kCountdown;
    if (!match.OnMap(start.x, start.y)) return InputResult::kOffTheMap;
    return AnyFreeRecord(match) ? InputResult::kNoFreeCell : InputResult::kTableFull;
}

class RulesSeatWatcher final : public SeatWatcher {
public:
    void Joined(Match& match, int seat) const override { SeatJoined(match, seat); }
    void Left(Match& match, int seat) const override { SeatLeft(match, seat); }
};
const RulesSeatWatcher seatWatcher;  // no state: one serves every match
}  // namespace

InputResult MoveUnit(Match& match, int seat, int unit, CellPos target) {
    if (!SeatUsed(match, seat)) return InputResult::kSeatNotUsed;
    const InputResult refusal = UnitRefusal(match, seat, unit);
    if (refusal != InputResult::kAccepted) return refusal;
    match.units[unit].attackTarget = -1;  // cleared also when the cell is refused
    if (!match.OnMap(target.x, target.y)) return InputResult::kOffTheMap;
    if (SetMoveTarget(match, target, unit) == 0) return InputResult::kBlocked;
    return InputResult::kAccepted;
}

InputResult MoveUnits(Match& match, int seat, CellPos target, const int32_t* units, int count) {
    if (!SeatUsed(match, seat)) return InputResult::kSeatNotUsed;
    return ForEachListed(units, count, [&](int32_t unit) { return MoveUnit(match, seat, unit, target); });
}

InputResult SetTarget(Match& match, int seat, int unit, int32_t target) {
    if (!SeatUsed(match, seat)) return InputResult::kSeatNotUsed;
    if (target < -1 || target >= MAX_UNITS) return InputResult::kNoSuchTarget;
    const InputResult refusal = UnitRefusal(match, seat, unit);
    if (refusal != InputResult::kAccepted) return refusal;
    match.units[unit].attackTarget = target;
    match.routeWanted.Notify();  // the path thread follows the target
    return InputResult::kAccepted;
}

InputResult SetTargets(Match& match, int seat, int32_t target, const int32_t* units, int count) {
    if (!SeatUsed(match, seat)) return InputResult::kSeatNotUsed;
    if (target < -1 || target >= MAX_UNITS) return InputResult::kNoSuchTarget;
    return ForEachListed(units, count, [&](int32_t unit) { return SetTarget(match, seat, unit, target); });
}

InputResult Build(Match& match, int seat, int type) {
    if (!SeatUsed(match, seat)) return InputResult::kSeatNotUsed;
    if (type < 1 || type > match.unitTypeCount) return InputResult::kUnknownType;
    if (match.seats[seat].resources < match.unitTypes[type].cost) return InputResult::kNotEnoughResources;
    const CellPos start = match.startPositions[seat];
    CellPos cell{};
    const int unit = CreateUnitNear(match, start, type, seat, cell);
    if (unit == NO_UNIT) return BuildRefusal(match, start);  // nothing to announce
    match.events.UnitCreated(cell, unit, seat, type);
    return InputResult::kAccepted;
}

InputResult Chat(Match& match, int seat, const char* text) {
    if (!SeatUsed(match, seat)) return InputResult::kSeatNotUsed;
    char name[PLAYER_NAME_SIZE];
    CopyClientName(match, seat, name);
    match.events.Chat(name, text);
    std::printf("%s: %s\n", PrintableText(name).c_str(), PrintableText(text).c_str());
    return InputResult::kAccepted;
}

InputResult ToggleReady(Match& match, int seat) {
    if (!SeatUsed(match, seat)) return InputResult::kSeatNotUsed;
    char name[PLAYER_NAME_SIZE];
    CopyClientName(match, seat, name);
    const bool nowReady = match.seats[seat].ready <= NOT_READY;
    match.seats[seat].ready = nowReady ? READY : NOT_READY;
    match.lobbyChanged.Notify();
    match.events.ReadyChanged(seat, name, nowReady);
    std::printf("player %s: slot %d name %s\n", nowReady ? "ready" : "not ready", seat,
                PrintableText(name).c_str());
    return InputResult::kAccepted;
}

InputResult AskUserList(Match& match, int seat) {
    if (!SeatUsed(match, seat)) return InputResult::kSeatNotUsed;
    match.events.UserListAsked(seat);
    return InputResult::kAccepted;
}

InputResult AskSnapshot(Match& match, int seat) {
    if (!SeatUsed(match, seat)) return InputResult::kSeatNotUsed;
    match.events.SnapshotAsked(seat);
    return InputResult::kAccepted;
}

InputResult SpectatorChat(Match& match, const char* name, const char* text) {
    if (match.gameState.get() == GAME_LOBBY)
        match.events.Chat(name, text);
    else
        match.events.SpectatorChat(name, text);
    std::printf("spectator %s: %s\n", PrintableText(name).c_str(), PrintableText(text).c_str());
    return InputResult::kAccepted;
}

InputResult ConfirmUdp(Match& match, int seat) {
    if (!SeatUsed(match, seat)) return InputResult::kSeatNotUsed;
    match.seats[seat].udpEnabled = 1;
    return InputResult::kAccepted;
}

InputResult SeatJoined(Match& match, int seat) {
    return SeatUsed(match, seat) ? InputResult::kAccepted : InputResult::kSeatNotUsed;
}

InputResult SeatLeft(Match&, int seat) {
    return IsPlayerSlot(seat) ? InputResult::kAccepted : InputResult::kSeatNotUsed;
}

void WatchSeats(Match& match) { match.seatWatcher = &seatWatcher; }

InputResult ResetMatch(Match& match) {
    match.ResetWorld();
    match.events.WorldReset();
    match.gameState = GAME_LOBBY;
    match.ClearReadyFlags();
    match.ClearDefeatFlags();
    std::printf("World reset\n");
    return InputResult::kAccepted;
}

InputResult Warmup(Match& match) {
    match.ClearReadyFlags();
    match.gameState = GAME_LOBBY;
    match.ResetWorld();
    match.events.Notice("Going to warmup mode");
    return InputResult::kAccepted;
}

InputResult LoadMatchMap(Match& match, const char* name) {
    // LoadMap refuses an over-long name, a missing file, a malformed one and
    // a map without a start position for every used seat, with its own
    // message, and leaves the current map in place.
    if (LoadMap(match, name, true) != 0) return InputResult::kMapRefused;
    match.SetMapName(name);
    match.events.MapLoaded();
    return InputResult::kAccepted;
}

InputResult KickSeat(Match& match, int seat) {
    if (!SeatUsed(match, seat)) return InputResult::kSeatNotUsed;
    DropClient(match, seat);
    return InputResult::kAccepted;
}

InputResult OperatorSay(Match& match, const char* text) {
    match.events.Chat(CONSOLE_SENDER, text);
    return InputResult::kAccepted;
}
