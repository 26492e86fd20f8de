#include "net/texts.h"

#include <cstdio>
#include <cstring>

#include "net/protocol.h"

namespace {
// Measures what was stored, because snprintf returns the length the uncut text would have had: 12
// characters written to a 10-byte buffer count as 9 here, not 12. The buffer must hold at least
// the NUL.
int Length(const char* out) { return static_cast<int>(std::strlen(out)); }
}  // namespace

int FormatMessage(char* out, int size, int code, int a, int b, const char* text1, const char* text2) {
    // Passing a null pointer to %s is undefined, so the placeholder is chosen here.
    std::snprintf(out, size, "%i#%i#%i#%s#%s", code, a, b, text1 ? text1 : "(null)",
                  text2 ? text2 : "(null)");
    return Length(out);
}

int FormatChat(char* out, int size, const char* sender, const char* text) {
    std::snprintf(out, size, "%i#0#0#%s#%s", MSG_CHAT, sender, text);
    return Length(out);
}

int FormatConsoleNotice(char* out, int size, const char* line) {
    std::snprintf(out, size, "%i#0#0#%s#%s#", MSG_CHAT, CONSOLE_SENDER, line);
    return Length(out);
}

int FormatReadyNotice(char* out, int size, const char* name, bool ready) {
    std::snprintf(out, size, "%i#0#0#%s#%s is %sready#", MSG_CHAT, READY_SENDER, name, ready ? "" : "NOT ");
    return Length(out);
}

int FormatWaitingForPlayers(char* out, int size, const char* names) {
    // No space is added after the names, so `names` must bring its own: "Ann Bob " gives "players:
    // Ann Bob type /ready!".
    std::snprintf(out, size, "%i#0#0#%s#waiting for players: %stype /ready!#", MSG_CHAT, LOBBY_SENDER, names);
    return Length(out);
}

int FormatUnitCreated(char* out, int size, CellPos cell, int unit, int owner, int type) {
    std::snprintf(out, size, "%i#%i#%i#%i#%i#%i", MSG_UNIT, cell.x, cell.y, unit, owner, type);
    return Length(out);
}

int FormatUnitDied(char* out, int size, int unit) {
    std::snprintf(out, size, "%i#%i#0#0#", MSG_UNIT_DIED, unit);
    return Length(out);
}

int FormatReset(char* out, int size) {
    std::snprintf(out, size, "%i#0#0#0#0#", MSG_RESET);
    return Length(out);
}

int FormatStartPosition(char* out, int size, CellPos start) {
    std::snprintf(out, size, "%i#%i#%i#", MSG_START_POSITION, start.x, start.y);
    return Length(out);
}

int FormatMatchResult(char* out, int size, int code) {
    std::snprintf(out, size, "%i#0#0#0#0#0#", code);
    return Length(out);
}

int FormatMoveEntry(char* out, int size, int unit, int x, int y) {
    std::snprintf(out, size, "%i#%i#%i#", unit, x, y);
    return Length(out);
}

int FormatHitEntry(char* out, int size, int unit, int hitPoints) {
    std::snprintf(out, size, "%i#%i#", unit, hitPoints);
    return Length(out);
}

int FormatMoveListHead(char* out, int size, int count) {
    // Zero and negative counts both become -1, so a count of 0 is never sent.
    std::snprintf(out, size, "M#%i#", count > 0 ? count : -1);
    return Length(out);
}

int FormatHitListHead(char* out, int size, int count) {
    std::snprintf(out, size, "H#%i#", count > 0 ? count : -1);
    return Length(out);
}

// Nothing is inserted before the "R", so `update` has to end with its own '#'.
int FormatWorldUpdate(char* out, int size, const char* update, int slot, int resources) {
    std::snprintf(out, size, "%sR#%i#%i#", update, slot, resources);
    return Length(out);
}

int FormatUserList(char* out, int size, int count, const char (*names)[PLAYER_NAME_SIZE]) {
    int used = std::snprintf(out, size, "U#%i#", count);
    for (int slot = 0; slot < MAX_PLAYERS && used < size; ++slot)
        used += std::snprintf(out + used, size - used, "%i#%s#", slot, names[slot]);
    return used;
}

const char* RefusalName(InputResult reason) {
    switch (reason) {
        case InputResult::kCountdown: return "countdown";
        case InputResult::kNoFreeCell: return "nocell";
        case InputResult::kNotEnoughResources: return "resources";
        case InputResult::kTableFull: return "full";
        case InputResult::kUnknownType: return "type";
        case InputResult::kOffTheMap: return "offmap";
        case InputResult::kBlocked: return "blocked";
        case InputResult::kTooFar: return "far";
        default: break;
    }
    return "refused";
}

int FormatBuildRefused(char* out, int size, int type, InputResult reason) {
    std::snprintf(out, size, "%i#%i#%s", MSG_BUILD_REFUSED, type, RefusalName(reason));
    return Length(out);
}

int FormatMoveRefused(char* out, int size, CellPos target, InputResult reason, const int* units, int count) {
    // The count says how many unit numbers follow: as many as fit.
    char list[MSG_BUFFER_SIZE + 1];
    int listed = 0, used = 0;
    const int room = size - 64 < static_cast<int>(sizeof list) ? size - 64 : static_cast<int>(sizeof list);
    for (; listed < count; ++listed) {
        const int n = std::snprintf(list + used, sizeof list - used, "#%i", units[listed]);
        if (n < 0 || used + n >= room) break;
        used += n;
    }
    list[used] = '\0';
    std::snprintf(out, size, "%i#%i#%i#%s#%i%s", MSG_MOVE_REFUSED, target.x, target.y, RefusalName(reason),
                  listed, list);
    return Length(out);
}

int FormatHandshakeAnswer(char* out, int size, int version, const char* capabilities,
                          const char* serverVersion, const char* phase, int pathDistance,
                          const char* mapDigest, const char* unitsDigest) {
    const auto orDash = [](const char* text) { return text && text[0] ? text : "-"; };
    std::snprintf(out, size, "%i#%i#%s#rts-server %s#%s#%i#%s#%s", MSG_HANDSHAKE_ANSWER, version,
                  orDash(capabilities), serverVersion, phase, pathDistance, orDash(mapDigest),
                  orDash(unitsDigest));
    return Length(out);
}

int FormatUdpToken(char* out, int size, int slot, const char* token) {
    std::snprintf(out, size, "%i#%i#%s", MSG_UDP_TOKEN, slot, token);
    return Length(out);
}

int FormatRejoinSecret(char* out, int size, int slot, const char* secret) {
    std::snprintf(out, size, "%i#%i#%s", MSG_REJOIN_SECRET, slot, secret);
    return Length(out);
}

int FormatRejoinRefused(char* out, int size, int slot, bool late) {
    std::snprintf(out, size, "%i#%i#%s", MSG_REJOIN_REFUSED, slot, late ? "late" : "wrong");
    return Length(out);
}

int FormatSnapshotHead(char* out, int size, int phase, CellPos start, int units) {
    std::snprintf(out, size, "%i#%i#%i#%i#%i", MSG_REJOIN_SNAPSHOT, phase, start.x, start.y, units);
    return Length(out);
}

int FormatRejoinSnapshotUnit(char* out, int size, int unit, int owner, int type, CellPos cell,
                             int hitPoints) {
    std::snprintf(out, size, "%i#%i#%i#%i#%i#%i#%i", MSG_REJOIN_SNAPSHOT_UNIT, unit, owner, type, cell.x,
                  cell.y, hitPoints);
    return Length(out);
}
