#include "net/join_snapshot.h"

#include <cstring>

#include "net/send.h"
#include "net/texts.h"
#include "net/watcher_texts.h"
#include "world/locks.h"

namespace {
// Room left for the balance entry in an update.
constexpr int HIT_LIST_LIMIT = MSG_BUFFER_SIZE - 128;

struct HitBatch {
    char entries[MSG_BUFFER_SIZE + 1];
    int used = 0;
    int count = 0;
};

void SendHits(Match& match, int slot, HitBatch& batch) {
    if (batch.count == 0) return;
    char update[2 * MSG_BUFFER_SIZE], text[2 * MSG_BUFFER_SIZE];
    int used = FormatMoveListHead(update, sizeof update, -1);
    used += FormatHitListHead(update + used, static_cast<int>(sizeof update) - used, batch.count);
    std::memcpy(update + used, batch.entries, static_cast<size_t>(batch.used) + 1);
    const int length = FormatWorldUpdate(text, sizeof text, update, slot, match.seats[slot].resources.get());
    SendToSlot(match, slot, text, length + 1);
    batch.used = batch.count = 0;
    batch.entries[0] = '\0';
}
}  // namespace

void SendPlayerSnapshot(Match& match, int slot) {
    if (!IsPlayerSlot(slot)) return;
    LockGuard world(match.worldLock);
    HitBatch hits;
    hits.entries[0] = '\0';
    char text[MSG_BUFFER_SIZE + 1];
    int sent = 0;
    const int last = match.maxUnitIndex.get();
    for (int i = 0; i <= last && i < MAX_UNITS; ++i) {
        const Unit& u = match.units[i];
        const int type = u.unitType.get();
        if (type == 0) continue;
        const int owner = u.owner.get();
        const CellPos cell{u.posX.get(), u.posY.get()};
        const bool seen =
            owner == slot || (match.OnMap(cell.x, cell.y) && match.VisibleTo(cell.x, cell.y, slot));
        if (!seen) continue;
        if (!SendToSlot(match, slot, text, FormatUnitCreated(text, sizeof text, cell, i, owner, type) + 1))
            return;
        ++sent;
        const int hitPoints = u.hitPoints.get();
        if (hitPoints == match.unitTypes[type].hitPoints) continue;
        if (hits.used > HIT_LIST_LIMIT) SendHits(match, slot, hits);
        hits.used += FormatHitEntry(hits.entries + hits.used, sizeof hits.entries - hits.used, i, hitPoints);
        ++hits.count;
    }
    SendHits(match, slot, hits);
    SendToSlot(match, slot, text, FormatSnapshotEnd(text, sizeof text, sent, match.gameState.get()) + 1);
}
