#pragma once
// Writes a record of every match to a directory (--records DIR): a listener
// on the match's events beside the wire listener, and a writer thread of its
// own. The listener only copies each event into a fixed queue under a small
// lock that the writer holds for a swap of two pointers, so no game thread
// ever waits for the disk, and nothing is allocated on their side. The
// writer turns the events into lines, takes a keyframe of the match's
// snapshot every keyframeTicks (300 by default) and flushes the file at
// least every 100 ms.
// The format is data/match_record.h (docs/files.md).

#include <atomic>
#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "world/match.h"
#include "world/match_snapshot.h"

class MatchRecorder final : public MatchListener {
public:
    MatchRecorder(Match& match, std::string directory, int keyframeTicks);
    ~MatchRecorder() override;
    // Starts and stops the writer thread; a record still open at the stop
    // gets the footer "stopped".
    void Start();
    void Stop();

    void UnitCreated(CellPos cell, int unit, int owner, int type) override;
    void UnitRemoved(int unit) override;
    void UnitMoved(int unit, CellPos cell) override;
    void UnitHit(int unit, int hitPoints) override;
    void WorldUpdate(const char* movesAndHits) override;
    void Chat(const char* sender, const char* text) override;
    void Notice(const char* line) override;
    void ReadyChanged(int seat, const char* name, bool ready) override;
    void StartCell(int seat, CellPos cell) override;
    void CountdownStarted(uint32_t durationMs) override;
    void Defeat(int seat) override;
    void Victory(int seat) override;
    void WorldEmptied() override;
    void WorldReset() override;
    void MapLoaded() override;

    // One queued event (kinds of data/match_record.h).
    struct Entry {
        uint64_t tick;
        uint32_t ms;
        int32_t kind;
        int32_t a, b, c, d, e, f;
        uint32_t textAt;  // into the batch's text bytes
        uint16_t textLength, text2Length;
    };
    struct Batch {
        static constexpr size_t ENTRIES = 1 << 15;
        static constexpr size_t TEXT_BYTES = 1 << 18;
        std::unique_ptr<Entry[]> entries{new Entry[ENTRIES]};
        std::unique_ptr<char[]> text{new char[TEXT_BYTES]};
        size_t count = 0;
        size_t textUsed = 0;
        uint64_t firstSeq = 0;
        uint64_t lost = 0;  // events that found the batch full
    };

private:
    void Push(int kind, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0, int f = 0,
              const char* text = nullptr, const char* text2 = nullptr);
    void WriterLoop();
    Batch& TakeBatch();
    uint64_t PushedCount();
    // Writes the batch's entries from `from` on, as long as their sequence
    // number is below `untilSeq`; returns the index of the first not written.
    size_t WriteEntries(Batch& batch, size_t from, uint64_t untilSeq);
    void WriteKeyframe();
    void Handle(const Entry& entry, const Batch& batch);
    void Open(const Entry& countdown);
    void Close(const char* result, int winner);
    void WriteLine(const std::string& line);

    Match& match_;
    const std::string directory_;
    const int keyframeTicks_;

    // The queue: the listener fills batches_[filling_], the writer swaps.
    std::mutex queueLock_;
    Batch batches_[2];
    int filling_ = 0;
    uint64_t pushed_ = 0;  // queueLock_
    std::condition_variable wake_;
    bool stop_ = false;  // queueLock_

    // The number of the match being recorded, from its countdown until the
    // writer closes its record; 0 between matches, when no event but the
    // start cells (which come just before the countdown) is queued.
    std::atomic<uint32_t> matchesBegun_{0};
    std::atomic<uint32_t> activeMatch_{0};
    bool Active() const { return activeMatch_.load(std::memory_order_relaxed) != 0; }
    void StopQueueing();
    std::atomic<int32_t> lastBalance_[MAX_PLAYERS];

    // The writer's own.
    std::thread writer_;
    std::unique_ptr<MatchSnapshot> snapshot_;
    FILE* file_ = nullptr;
    std::string path_;
    uint32_t recordedMatch_ = 0;
    uint64_t startTick_ = 0;
    uint32_t startMs_ = 0;
    int64_t nextKeyframeTick_ = 0;
    std::bitset<MAX_UNITS> live_;  // the units the record has made and not yet seen die
    int earlyTurns_ = 0;           // turns a keyframe waited for an event queued late
    bool wrote_ = false;
    // Start cells seen before the countdown opened the record.
    struct PendingStart {
        bool set;
        int x, y;
    } pendingStarts_[MAX_PLAYERS] = {};
};

// The file name of a record: UTC start time and map, "20270105-061500-arena.rec".
std::string RecordFileName(time_t startedUtc, const char* mapName);
