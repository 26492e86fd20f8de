#include "client_core/replay_player.h"

#include <algorithm>

namespace client {

ReplayPlayer::ReplayPlayer(const record::Record& record) : record_(record) {
    next_ = record::SeekTo(record_, 0, state_);
}

int64_t ReplayPlayer::durationMs() const {
    if (record_.footer.present) return record_.footer.durationMs;
    int64_t last = record_.events.empty() ? 0 : record_.events.back().ms;
    if (!record_.keyframes.empty()) last = std::max(last, record_.keyframes.back().ms);
    return last;
}

void ReplayPlayer::Advance(int64_t wallMs) {
    if (paused_ || wallMs <= 0) return;
    timeMs_ = std::min(durationMs(), timeMs_ + wallMs * speed_);
    while (next_ < record_.events.size() && record_.events[next_].ms <= timeMs_)
        state_.Apply(record_.events[next_++]);
    state_.ms = timeMs_;
}

void ReplayPlayer::SeekTo(int64_t ms) {
    timeMs_ = std::clamp<int64_t>(ms, 0, durationMs());
    next_ = record::SeekTo(record_, timeMs_, state_);
}

void ReplayPlayer::SetSpeed(int speed) {
    if (speed == 1 || speed == 4 || speed == 16) speed_ = speed;
}

}  // namespace client
