#pragma once
// Plays a match record: the replay's own time, which runs at 1x, 4x or 16x
// of the wall clock or stands paused, and the world at that time. A jump
// starts from the last keyframe before its time, so seeking costs at most
// one keyframe interval of events however long the match was.

#include <cstdint>

#include "data/match_record.h"

namespace client {

class ReplayPlayer {
public:
    explicit ReplayPlayer(const record::Record& record);

    // Moves the replay on by `wallMs` of the wall clock times the speed.
    void Advance(int64_t wallMs);
    // To a time of the record, clamped to 0..duration().
    void SeekTo(int64_t ms);
    void SeekBy(int64_t ms) { SeekTo(timeMs_ + ms); }
    void TogglePause() { paused_ = !paused_; }
    // 1, 4 or 16; other values are ignored.
    void SetSpeed(int speed);

    int64_t timeMs() const { return timeMs_; }
    // The footer's duration, or the last event's time of a record cut short.
    int64_t durationMs() const;
    bool paused() const { return paused_; }
    int speed() const { return speed_; }
    bool atEnd() const { return timeMs_ >= durationMs(); }
    const record::ReplayState& state() const { return state_; }
    const record::Record& record() const { return record_; }

private:
    const record::Record& record_;
    record::ReplayState state_;
    size_t next_ = 0;  // the first event not yet applied
    int64_t timeMs_ = 0;
    int speed_ = 1;
    bool paused_ = false;
};

}  // namespace client
