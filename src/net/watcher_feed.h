#pragma once
// What spectators see: every text meant for them goes through one feed, is
// held back by the host's delay and then released, in order, onto the
// queue of every attached spectator. The feed also keeps the world as the
// released texts show it (units, balances, phase), so a spectator that
// joins gets exactly that state first and then every text released after
// it: its picture is never ahead of its delay, and never torn.
//
// Threads: the listener (world events, on the thread that caused them,
// possibly under worldLock) publishes; the feed's own thread releases; the
// network thread attaches and detaches spectators. `lock_` guards all of
// the feed. Order: worldLock, then the feed's lock, then a queue's lock;
// seatLock is never taken under it.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "net/delivery.h"
#include "world/match.h"

// The world as the texts released so far show it.
struct FeedUnit {
    int32_t type;  // 0: no unit
    int32_t owner;
    CellPos cell;
    int32_t hitPoints;
};

struct FeedWorld {
    int32_t phase;
    char mapName[MAP_NAME_SIZE];
    FeedUnit units[MAX_UNITS];
    int32_t resources[MAX_PLAYERS];
};

// The milliseconds of the feed's own steady clock.
uint32_t FeedNowMs();

class SpectatorFeed {
public:
    // Texts held at once: 30 s of a busy battle (ten updates a second and
    // the creations, removals and chat between them) fit several times.
    static constexpr int TEXT_CAPACITY_COUNT = 1 << 16;
    static constexpr int BYTE_CAPACITY = 8 << 20;

    SpectatorFeed(Match& match, uint32_t delayMs);
    ~SpectatorFeed();
    SpectatorFeed(const SpectatorFeed&) = delete;
    SpectatorFeed& operator=(const SpectatorFeed&) = delete;

    uint32_t delayMs() const { return delayMs_; }

    // One text for every spectator (bytes as on the wire, NUL included),
    // released `delayMs` after now. `flags` as in net/delivery.h.
    void Publish(const char* bytes, int length, uint8_t flags);
    // Spectator `n` (its queue is open): its welcome and snapshot of the
    // released world go on its queue now, and every text released from now
    // on follows them.
    void Attach(int n);
    void Detach(int n);

    // Releases every text due at `now`; returns milliseconds until the next
    // one is due, or -1 when none is held.
    int ReleaseDue(uint32_t now);
    // The feed's thread, which releases texts as they fall due.
    void Start();
    void Stop();

    // A copy of the released world (tests).
    void CopyWorld(FeedWorld& out);
    // Texts dropped because the feed was full.
    uint64_t dropped();

private:
    struct HeldText {
        uint32_t due;
        int32_t offset;
        int32_t length;
        uint8_t flags;
        int32_t phase;  // the match's phase when it was published
    };
    void ReleaseFirst();
    void Apply(const char* text, int32_t phase);
    void SendSnapshot(int n);
    void Run();

    Match& match_;
    const uint32_t delayMs_;
    // How long a text is held: the delay, and the longest a player's copy
    // may wait for its pacing, so a spectator never gets a text sooner
    // than `delayMs_` after a player got it.
    const uint32_t holdMs_;
    std::mutex lock_;
    std::condition_variable changed_;
    HeldText* held_;  // ring: count_ texts from first_
    int first_ = 0;
    int count_ = 0;
    char* bytes_;  // ring of BYTE_CAPACITY
    int byteFirst_ = 0;
    int byteCount_ = 0;
    bool attached_[MAX_SPECTATORS] = {};
    FeedWorld* world_;
    bool balancesKnown_ = false;  // an update was released: world_ holds the balances
    uint64_t dropped_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// The process's feed (set at start-up before the network thread starts;
// nullptr: spectators are turned off).
void SetSpectatorFeed(SpectatorFeed* feed);
SpectatorFeed* TheSpectatorFeed();
