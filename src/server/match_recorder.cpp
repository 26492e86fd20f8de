#include "server/match_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "data/match_record.h"
#include "data/sha256.h"
#include "world/clock.h"
#include "world/server_counters.h"
#include "world/thread_name.h"
#include "world/version.h"

namespace {
using record::Kind;
constexpr int WAKE_MS = 100;  // the writer's turn while a record is open: drain, keyframe, flush
constexpr int KIND_NONE = -1;

int K(Kind kind) { return static_cast<int>(kind); }

// "20270105-061500" for a file name, or "2027-01-05T06:15:00Z" for the header.
std::string UtcStamp(time_t t, bool forName) {
    tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    if (forName)
        std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    else
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}
}  // namespace

std::string RecordFileName(time_t startedUtc, const char* mapName) {
    std::string name = UtcStamp(startedUtc, true) + "-";
    // Only letters, digits, '-' and '_' from the map's name: the name never
    // leaves the directory or hides a file.
    for (const char* c = mapName; *c; ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                           *c == '-' || *c == '_';
        name += plain ? *c : '_';
    }
    return name + ".rec";
}

MatchRecorder::MatchRecorder(Match& match, std::string directory, int keyframeTicks)
    : match_(match),
      directory_(std::move(directory)),
      keyframeTicks_(keyframeTicks),
      snapshot_(std::make_unique<MatchSnapshot>()) {
    for (auto& b : lastBalance_) b.store(-1, std::memory_order_relaxed);
}

MatchRecorder::~MatchRecorder() { Stop(); }

void MatchRecorder::Start() {
    writer_ = std::thread([this] { WriterLoop(); });
}

void MatchRecorder::Stop() {
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void MatchRecorder::Push(int kind, int a, int b, int c, int d, int e, int f, const char* text,
                         const char* text2) {
    const uint64_t tick = Read(serverCounters.ticks);
    const uint32_t ms = NowMs();
    const size_t length = text ? std::strlen(text) : 0;
    const size_t length2 = text2 ? std::strlen(text2) : 0;
    if (length > UINT16_MAX || length2 > UINT16_MAX) return;
    std::lock_guard<std::mutex> lock(queueLock_);
    Batch& batch = batches_[filling_];
    if (batch.count == Batch::ENTRIES || batch.textUsed + length + length2 > Batch::TEXT_BYTES) {
        ++batch.lost;
        return;
    }
    Entry& entry = batch.entries[batch.count++];
    entry = Entry{tick,
                  ms,
                  kind,
                  a,
                  b,
                  c,
                  d,
                  e,
                  f,
                  static_cast<uint32_t>(batch.textUsed),
                  static_cast<uint16_t>(length),
                  static_cast<uint16_t>(length2)};
    if (length) std::memcpy(batch.text.get() + batch.textUsed, text, length);
    if (length2) std::memcpy(batch.text.get() + batch.textUsed + length, text2, length2);
    batch.textUsed += length + length2;
    ++pushed_;
}

// ---- The listener: on the game threads -----------------------------------

void MatchRecorder::UnitCreated(CellPos cell, int unit, int owner, int type) {
    if (!Active() || !IsUnitIndex(unit)) return;
    Push(K(Kind::Unit), unit, owner, type, cell.x, cell.y, match_.units[unit].hitPoints.get());
}
void MatchRecorder::UnitRemoved(int unit) {
    if (Active()) Push(K(Kind::Dead), unit);
}
void MatchRecorder::UnitMoved(int unit, CellPos cell) {
    if (Active()) Push(K(Kind::Move), unit, cell.x, cell.y);
}
void MatchRecorder::UnitHit(int unit, int hitPoints) {
    if (Active()) Push(K(Kind::Hit), unit, hitPoints);
}
void MatchRecorder::WorldUpdate(const char*) {
    // Balances as they stand at the end of a tick that reported something.
    if (!Active()) return;
    for (int s = 0; s < MAX_PLAYERS; ++s) {
        if (match_.seats[s].state.get() < SLOT_USED) continue;
        const int32_t now = match_.seats[s].resources.get();
        if (lastBalance_[s].exchange(now, std::memory_order_relaxed) != now) Push(K(Kind::Balance), s, now);
    }
}
void MatchRecorder::Chat(const char* sender, const char* text) {
    if (Active()) Push(K(Kind::Chat), 0, 0, 0, 0, 0, 0, sender, text);
}
void MatchRecorder::Notice(const char* line) {
    if (Active()) Push(K(Kind::Notice), 0, 0, 0, 0, 0, 0, line);
}
void MatchRecorder::ReadyChanged(int seat, const char* name, bool ready) {
    if (Active()) Push(K(Kind::Ready), seat, ready ? 1 : 0, 0, 0, 0, 0, name);
}
void MatchRecorder::StartCell(int seat, CellPos cell) { Push(K(Kind::Start), seat, cell.x, cell.y); }
void MatchRecorder::CountdownStarted(uint32_t durationMs) {
    for (auto& b : lastBalance_) b.store(-1, std::memory_order_relaxed);
    // Countdowns come from the match control loop alone.
    const uint32_t match = matchesBegun_.fetch_add(1, std::memory_order_relaxed) + 1;
    activeMatch_.store(match, std::memory_order_relaxed);
    Push(K(Kind::Countdown), static_cast<int>(durationMs), static_cast<int>(match));
    wake_.notify_one();
}
void MatchRecorder::Defeat(int seat) {
    if (Active()) Push(K(Kind::Defeat), seat);
}
void MatchRecorder::Victory(int seat) {
    if (Active()) Push(K(Kind::Victory), seat);
}
void MatchRecorder::WorldEmptied() {
    if (Active()) Push(K(Kind::Empty));
}
void MatchRecorder::WorldReset() {
    if (Active()) Push(K(Kind::Reset));
}
void MatchRecorder::MapLoaded() {
    if (Active()) Push(K(Kind::Map));  // the writer reads the name: a listener takes no worldLock
}

// ---- The writer thread -----------------------------------------------------

MatchRecorder::Batch& MatchRecorder::TakeBatch() {
    std::lock_guard<std::mutex> lock(queueLock_);
    Batch& taken = batches_[filling_];
    filling_ = 1 - filling_;
    Batch& next = batches_[filling_];
    next.count = 0;
    next.textUsed = 0;
    next.lost = 0;
    next.firstSeq = pushed_;
    return taken;
}

uint64_t MatchRecorder::PushedCount() {
    std::lock_guard<std::mutex> lock(queueLock_);
    return pushed_;
}

void MatchRecorder::WriterLoop() {
    NameThisThread("rts-recorder");
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(queueLock_);
            if (stop_) break;
            // Idle between matches: only a countdown (or the stop) wakes it.
            if (file_)
                wake_.wait_for(lock, std::chrono::milliseconds(WAKE_MS));
            else
                wake_.wait(lock, [this] { return stop_ || batches_[filling_].count > 0; });
            if (stop_) break;
        }
        // The phase first: a victory queued before the return to the lobby
        // is then always written before the lobby is taken for an end
        // without a winner.
        const int phase = match_.gameState.get();
        if (file_ && static_cast<int64_t>(Read(serverCounters.ticks) - startTick_) >= nextKeyframeTick_)
            WriteKeyframe();
        WriteEntries(TakeBatch(), 0, UINT64_MAX);
        if (file_ && phase == GAME_LOBBY) Close("none", -1);
        if (file_ && wrote_) {
            std::fflush(file_);
            wrote_ = false;
        }
    }
    WriteEntries(TakeBatch(), 0, UINT64_MAX);
    if (file_) Close("stopped", -1);
}

void MatchRecorder::WriteKeyframe() {
    // The snapshot is taken under worldLock, where the tick queues its unit
    // events; when no event was queued while it was taken, it stands between
    // the events queued before and after it. A build's unit and an emptied
    // world are queued just after worldLock is let go, so a snapshot can
    // still see one of them early: then its live units differ from those the
    // record has written, and the keyframe waits for a later turn (after ten
    // such turns, about a second, it is taken as it is).
    for (int attempt = 0; attempt < 5; ++attempt) {
        const uint64_t before = PushedCount();
        TakeSnapshot(match_, *snapshot_);
        if (PushedCount() != before) continue;
        const int64_t tick = static_cast<int64_t>(Read(serverCounters.ticks) - startTick_);
        Batch& taken = TakeBatch();
        const size_t split = WriteEntries(taken, 0, before);
        if (!file_) return;  // the match ended in the events before it
        std::bitset<MAX_UNITS> seen;
        for (int i = 0; i < snapshot_->unitCount; ++i)
            seen.set(static_cast<size_t>(snapshot_->units[i].index));
        if (seen != live_ && ++earlyTurns_ < 10) {
            WriteEntries(taken, split, UINT64_MAX);
            return;
        }
        earlyTurns_ = 0;
        live_ = seen;
        record::Keyframe k;
        k.tick = tick;
        k.ms = static_cast<uint32_t>(NowMs() - startMs_);
        k.phase = snapshot_->phase;
        k.units.reserve(static_cast<size_t>(snapshot_->unitCount));
        for (int i = 0; i < snapshot_->unitCount; ++i) {
            const UnitView& u = snapshot_->units[i];
            k.units.push_back(record::Unit{u.index, u.owner, u.type, u.cell.x, u.cell.y, u.hitPoints});
        }
        for (int s = 0; s < MAX_PLAYERS; ++s) {
            const SeatView& v = snapshot_->seats[s];
            k.seats[s] = record::Seat{v.used, v.used ? v.name : "", v.ready, v.defeated, v.resources};
        }
        WriteLine(record::FormatKeyframe(k));
        nextKeyframeTick_ = (tick / keyframeTicks_ + 1) * keyframeTicks_;
        WriteEntries(taken, split, UINT64_MAX);  // the rest of the batch follows the keyframe
        return;
    }
}

size_t MatchRecorder::WriteEntries(Batch& batch, size_t from, uint64_t untilSeq) {
    if (batch.lost > 0 && file_) {
        record::Event lost;
        lost.kind = Kind::Lost;
        lost.a = static_cast<int>(batch.lost);
        lost.tick = static_cast<int64_t>(Read(serverCounters.ticks) - startTick_);
        lost.ms = static_cast<uint32_t>(NowMs() - startMs_);
        WriteLine(record::FormatEvent(lost));
        batch.lost = 0;
    }
    size_t i = from;
    for (; i < batch.count && batch.firstSeq + i < untilSeq; ++i) Handle(batch.entries[i], batch);
    return i;
}

void MatchRecorder::Handle(const Entry& entry, const Batch& batch) {
    const auto kind = static_cast<Kind>(entry.kind);
    if (!file_) {
        // Between matches only what opens the next one counts.
        if (kind == Kind::Empty)
            for (auto& p : pendingStarts_) p.set = false;
        if (kind == Kind::Start && IsPlayerSlot(entry.a))
            pendingStarts_[entry.a] = PendingStart{true, entry.b, entry.c};
        if (kind == Kind::Countdown) Open(entry);
        return;
    }
    record::Event e;
    e.kind = kind;
    e.tick = entry.tick >= startTick_ ? static_cast<int64_t>(entry.tick - startTick_) : 0;
    e.ms = std::max<int64_t>(0, static_cast<int32_t>(entry.ms - startMs_));
    e.a = entry.a, e.b = entry.b, e.c = entry.c, e.d = entry.d, e.e = entry.e, e.f = entry.f;
    e.text.assign(batch.text.get() + entry.textAt, entry.textLength);
    e.text2.assign(batch.text.get() + entry.textAt + entry.textLength, entry.text2Length);
    if (kind == Kind::Map) {
        char map[MAP_NAME_SIZE];
        match_.CopyMapName(map);
        e.text = map;
    }
    if (kind == Kind::Countdown) Close("none", -1);  // a new match without the end of the last
    if (!file_) {
        Open(entry);
        return;
    }
    WriteLine(record::FormatEvent(e));
    if (kind == Kind::Unit && IsUnitIndex(entry.a)) live_.set(static_cast<size_t>(entry.a));
    if (kind == Kind::Dead && IsUnitIndex(entry.a)) live_.reset(static_cast<size_t>(entry.a));
    if (kind == Kind::Empty) live_.reset();
    if (kind == Kind::Victory) Close("winner", entry.a);
}

void MatchRecorder::Open(const Entry& countdown) {
    recordedMatch_ = static_cast<uint32_t>(countdown.b);
    startTick_ = countdown.tick;
    startMs_ = countdown.ms;
    nextKeyframeTick_ = 0;
    earlyTurns_ = 0;
    live_.reset();
    TakeSnapshot(match_, *snapshot_);
    const time_t now = std::time(nullptr);
    std::string name = RecordFileName(now, snapshot_->mapName);
    // Two matches started in one second on one map: a number after the time.
    for (int n = 2; n < 100; ++n) {
        path_ = directory_ + "/" + name;
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            file_ = ::fdopen(fd, "w");
            break;
        }
        if (errno != EEXIST) break;
        name = RecordFileName(now, snapshot_->mapName);
        name.insert(name.size() - 4, "-" + std::to_string(n));
    }
    if (!file_) {
        std::fprintf(stderr, "records: cannot write %s: %s\n", path_.c_str(), std::strerror(errno));
        StopQueueing();
        return;
    }
    record::Header h;
    h.version = record::kFormatVersion;
    h.server = RTS_VERSION;
    h.map = snapshot_->mapName;
    h.mapSha256 = Sha256OfFile(std::string("maps/") + snapshot_->mapName + ".dat");
    h.unitsSha256 = Sha256OfFile("cfg/units.dat");
    h.settingsSha256 = Sha256OfFile("cfg/settings.cfg");
    h.started = UtcStamp(now, false);
    for (int s = 0; s < MAX_PLAYERS; ++s)
        if (snapshot_->seats[s].used) h.seats.emplace_back(s, snapshot_->seats[s].name);
    WriteLine(record::FormatHeader(h));
    for (int s = 0; s < MAX_PLAYERS; ++s) {
        if (!pendingStarts_[s].set) continue;
        record::Event start;
        start.kind = Kind::Start;
        start.a = s, start.b = pendingStarts_[s].x, start.c = pendingStarts_[s].y;
        WriteLine(record::FormatEvent(start));
        pendingStarts_[s].set = false;
    }
    record::Event e;
    e.kind = Kind::Countdown;
    e.a = countdown.a;
    WriteLine(record::FormatEvent(e));
    std::printf("records: writing %s\n", path_.c_str());
}

void MatchRecorder::Close(const char* result, int winner) {
    if (!file_) return;
    record::Footer f;
    f.tick = static_cast<int64_t>(Read(serverCounters.ticks) - startTick_);
    f.ms = static_cast<uint32_t>(NowMs() - startMs_);
    f.result = result;
    f.winner = winner;
    f.durationMs = f.ms;
    WriteLine(record::FormatFooter(f));
    const bool written = std::fflush(file_) == 0;
    std::fclose(file_);
    file_ = nullptr;
    wrote_ = false;
    StopQueueing();
    if (written)
        std::printf("records: wrote %s result %s\n", path_.c_str(), result);
    else
        std::fprintf(stderr, "records: cannot write %s: %s\n", path_.c_str(), std::strerror(errno));
}

void MatchRecorder::StopQueueing() {
    // Unless the next match's countdown has come meanwhile.
    uint32_t expected = recordedMatch_;
    activeMatch_.compare_exchange_strong(expected, 0, std::memory_order_relaxed);
}

void MatchRecorder::WriteLine(const std::string& line) {
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    wrote_ = true;
}
