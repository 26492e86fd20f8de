#include "net/watcher_feed.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/clients.h"
#include "net/protocol.h"
#include "net/watcher_texts.h"
#include "world/thread_name.h"

namespace {
SpectatorFeed* theFeed = nullptr;

// Reads the number at `*at` and moves past it and the '#' behind it.
int32_t NextNumber(const char*& at) {
    char* end = nullptr;
    const long value = std::strtol(at, &end, 10);
    at = end;
    while (*at == '#') ++at;
    return static_cast<int32_t>(value);
}

// Moves past a letter and the '#' behind it when the text is there.
bool SkipHead(const char*& at, char letter) {
    if (at[0] != letter || at[1] != '#') return false;
    at += 2;
    return true;
}

bool TimeDue(uint32_t now, uint32_t due) { return static_cast<int32_t>(now - due) >= 0; }
}  // namespace

uint32_t FeedNowMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

SpectatorFeed::SpectatorFeed(Match& match, uint32_t delayMs)
    : match_(match),
      delayMs_(delayMs),
      holdMs_(delayMs == 0 ? 0 : delayMs + PACING_BACKLOG_MS),
      held_(new HeldText[TEXT_CAPACITY_COUNT]),
      bytes_(new char[BYTE_CAPACITY]),
      world_(new FeedWorld{}) {
    world_->phase = match.gameState.get();
    match.CopyMapName(world_->mapName);
}

SpectatorFeed::~SpectatorFeed() {
    Stop();
    delete[] held_;
    delete[] bytes_;
    delete world_;
}

void SpectatorFeed::Publish(const char* bytes, int length, uint8_t flags) {
    if (length <= 0 || length > TEXT_CAPACITY) return;
    const uint32_t now = FeedNowMs();
    std::lock_guard<std::mutex> guard(lock_);
    int at = (byteFirst_ + byteCount_) % BYTE_CAPACITY;
    const int padding = at + length > BYTE_CAPACITY ? BYTE_CAPACITY - at : 0;
    if (count_ == TEXT_CAPACITY_COUNT || byteCount_ + padding + length > BYTE_CAPACITY) {
        if (dropped_++ == 0) std::printf("spectators: feed full, texts dropped\n");
        return;
    }
    if (padding > 0) at = 0;
    std::memcpy(bytes_ + at, bytes, length);
    byteCount_ += padding + length;
    held_[(first_ + count_) % TEXT_CAPACITY_COUNT] =
        HeldText{now + holdMs_, at, length, flags, match_.gameState.get()};
    const bool wasEmpty = count_++ == 0;
    if (holdMs_ == 0) {
        while (count_ > 0) ReleaseFirst();  // no hop through the feed's thread
    } else if (wasEmpty) {
        changed_.notify_one();
    }
}

void SpectatorFeed::ReleaseFirst() {
    const HeldText text = held_[first_];
    const char* bytes = bytes_ + text.offset;
    Apply(bytes, text.phase);
    for (int n = 0; n < MAX_SPECTATORS; ++n)
        if (attached_[n]) QueueTcpText(MAX_PLAYERS + n, bytes, text.length, text.flags);
    const int end = text.offset + text.length;
    int consumed = end - byteFirst_;
    if (consumed <= 0) consumed += BYTE_CAPACITY;  // the text was put at the start, past a padding
    byteFirst_ = end % BYTE_CAPACITY;
    byteCount_ -= consumed;
    first_ = (first_ + 1) % TEXT_CAPACITY_COUNT;
    --count_;
}

int SpectatorFeed::ReleaseDue(uint32_t now) {
    std::lock_guard<std::mutex> guard(lock_);
    while (count_ > 0 && TimeDue(now, held_[first_].due)) ReleaseFirst();
    if (count_ == 0) return -1;
    return static_cast<int>(held_[first_].due - now);
}

void SpectatorFeed::Apply(const char* text, int32_t phase) {
    FeedWorld& w = *world_;
    w.phase = phase;
    const char* at = text;
    if (SkipHead(at, 'M')) {
        for (int n = NextNumber(at); n > 0; --n) {
            const int unit = NextNumber(at);
            const int x = NextNumber(at);
            const int y = NextNumber(at);
            if (unit >= 0 && unit < MAX_UNITS) w.units[unit].cell = CellPos{x, y};
        }
        if (!SkipHead(at, 'H')) return;
        for (int n = NextNumber(at); n > 0; --n) {
            const int unit = NextNumber(at);
            const int hitPoints = NextNumber(at);
            if (unit >= 0 && unit < MAX_UNITS) w.units[unit].hitPoints = hitPoints;
        }
        if (!SkipHead(at, 'P')) return;
        balancesKnown_ = true;
        for (int n = NextNumber(at); n > 0; --n) {
            const int seat = NextNumber(at);
            const int resources = NextNumber(at);
            if (IsPlayerSlot(seat)) w.resources[seat] = resources;
        }
        return;
    }
    switch (NextNumber(at)) {
        case MSG_UNIT: {
            const int x = NextNumber(at), y = NextNumber(at);
            const int unit = NextNumber(at), owner = NextNumber(at), type = NextNumber(at);
            if (unit < 0 || unit >= MAX_UNITS || type < 1 || type >= MAX_UNIT_TYPES) return;
            w.units[unit] = FeedUnit{type, owner, CellPos{x, y}, match_.unitTypes[type].hitPoints};
            return;
        }
        case MSG_UNIT_DIED: {
            const int unit = NextNumber(at);
            if (unit >= 0 && unit < MAX_UNITS) w.units[unit].type = 0;
            return;
        }
        case MSG_WORLD_EMPTIED:
            for (auto& u : w.units) u.type = 0;
            return;
        case MSG_SPECTATOR_WELCOME: {
            const char* end = std::strchr(at, '#');
            const size_t length = end ? static_cast<size_t>(end - at) : std::strlen(at);
            const size_t kept = length < MAP_NAME_SIZE - 1 ? length : MAP_NAME_SIZE - 1;
            std::memcpy(w.mapName, at, kept);
            w.mapName[kept] = '\0';
            return;
        }
        default: return;
    }
}

void SpectatorFeed::Attach(int n) {
    if (n < 0 || n >= MAX_SPECTATORS) return;
    // The players' names and flags now: who plays is no secret. Copied
    // before the feed's lock, which is never held while taking seatLock.
    char names[MAX_PLAYERS][PLAYER_NAME_SIZE];
    bool used[MAX_PLAYERS];
    for (int s = 0; s < MAX_PLAYERS; ++s) {
        used[s] = match_.seats[s].state >= SLOT_USED;
        CopyClientName(match_, s, names[s]);
    }
    std::lock_guard<std::mutex> guard(lock_);
    const int queue = MAX_PLAYERS + n;
    char text[MSG_BUFFER_SIZE + 1];
    const FeedWorld& w = *world_;
    QueueTcpText(queue, text, FormatSpectatorWelcome(text, sizeof text, w.mapName, delayMs_ / 1000) + 1, 0);
    int units = 0, players = 0;
    for (const auto& u : w.units) units += u.type != 0;
    for (bool u : used) players += u;
    QueueTcpText(queue, text, FormatSnapshotHead(text, sizeof text, w.phase, units, players) + 1, 0);
    for (int i = 0; i < MAX_UNITS; ++i) {
        const FeedUnit& u = w.units[i];
        if (u.type == 0) continue;
        QueueTcpText(queue, text,
                     FormatSnapshotUnit(text, sizeof text, i, u.owner, u.type, u.cell, u.hitPoints) + 1, 0);
    }
    for (int s = 0; s < MAX_PLAYERS; ++s) {
        if (!used[s]) continue;
        const Seat& seat = match_.seats[s];
        QueueTcpText(queue, text,
                     FormatSnapshotPlayer(text, sizeof text, s, seat.ready.get() > NOT_READY ? 1 : 0,
                                          seat.defeated.get() == DEFEATED ? 1 : 0,
                                          balancesKnown_ ? w.resources[s] : seat.resources.get(), names[s]) +
                         1,
                     0);
    }
    QueueTcpText(queue, text, FormatSnapshotEnd(text, sizeof text, units, w.phase) + 1, 0);
    attached_[n] = true;
}

void SpectatorFeed::Detach(int n) {
    if (n < 0 || n >= MAX_SPECTATORS) return;
    std::lock_guard<std::mutex> guard(lock_);
    attached_[n] = false;
}

void SpectatorFeed::CopyWorld(FeedWorld& out) {
    std::lock_guard<std::mutex> guard(lock_);
    std::memcpy(&out, world_, sizeof out);
}

uint64_t SpectatorFeed::dropped() {
    std::lock_guard<std::mutex> guard(lock_);
    return dropped_;
}

void SpectatorFeed::Run() {
    NameThisThread("rts-spectators");
    std::unique_lock<std::mutex> guard(lock_);
    while (!stopping_) {
        const uint32_t now = FeedNowMs();
        while (count_ > 0 && TimeDue(now, held_[first_].due)) ReleaseFirst();
        if (count_ == 0)
            changed_.wait(guard);
        else
            changed_.wait_for(guard, std::chrono::milliseconds(held_[first_].due - now));
    }
}

void SpectatorFeed::Start() {
    if (holdMs_ == 0 || thread_.joinable()) return;  // undelayed texts leave as they are published
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
}

void SpectatorFeed::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void SetSpectatorFeed(SpectatorFeed* feed) { theFeed = feed; }
SpectatorFeed* TheSpectatorFeed() { return theFeed; }
