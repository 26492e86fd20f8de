#include "net/watcher_texts.h"

#include <cstdio>
#include <cstring>

namespace {
int Length(const char* text) { return static_cast<int>(std::strlen(text)); }
}  // namespace

int FormatSpectatorWelcome(char* out, int size, const char* map, int delaySeconds) {
    std::snprintf(out, size, "%i#%s#%i#", MSG_SPECTATOR_WELCOME, map, delaySeconds);
    return Length(out);
}

int FormatSnapshotHead(char* out, int size, int phase, int units, int players) {
    std::snprintf(out, size, "%i#%i#%i#%i#", MSG_SNAPSHOT_HEAD, phase, units, players);
    return Length(out);
}

int FormatSnapshotUnit(char* out, int size, int unit, int owner, int type, CellPos cell, int hitPoints) {
    std::snprintf(out, size, "%i#%i#%i#%i#%i#%i#%i#", MSG_SNAPSHOT_UNIT, unit, owner, type, cell.x, cell.y,
                  hitPoints);
    return Length(out);
}

int FormatSnapshotPlayer(char* out, int size, int seat, int ready, int defeated, int resources,
                         const char* name) {
    std::snprintf(out, size, "%i#%i#%i#%i#%i#%s#", MSG_SNAPSHOT_PLAYER, seat, ready, defeated, resources,
                  name);
    return Length(out);
}

int FormatSnapshotEnd(char* out, int size, int units, int phase) {
    std::snprintf(out, size, "%i#%i#%i#", MSG_SNAPSHOT_END, units, phase);
    return Length(out);
}

int FormatWorldEmptied(char* out, int size) {
    std::snprintf(out, size, "%i#", MSG_WORLD_EMPTIED);
    return Length(out);
}

int FormatSeatStart(char* out, int size, int seat, CellPos cell) {
    std::snprintf(out, size, "%i#%i#%i#%i#", MSG_SEAT_START, seat, cell.x, cell.y);
    return Length(out);
}

int FormatSeatResult(char* out, int size, int seat, int code) {
    std::snprintf(out, size, "%i#%i#%i#", MSG_SEAT_RESULT, seat, code);
    return Length(out);
}

int FormatSpectatorUpdate(char* out, int size, const char* movesAndHits, int count, const int* seats,
                          const int* resources) {
    int used = std::snprintf(out, size, "%sP#%i#", movesAndHits, count);
    for (int i = 0; i < count && used < size; ++i)
        used += std::snprintf(out + used, size - used, "%i#%i#", seats[i], resources[i]);
    return used < size ? used : Length(out);
}
