// The replay's clock: speeds, pause, seeking clamped to the record, and the
// world at each moment.

#include "client_core/replay_player.h"

#include <gtest/gtest.h>

namespace {

record::Record TwoUnitRecord() {
    // A unit made at 1 s walks a cell a second until 10 s; a keyframe at 5 s.
    std::string text =
        record::FormatHeader(record::Header{1, "t", "arena", "a", "b", "c", "now", {{0, "Ann"}}});
    text += "10 1000 unit 0 0 1 0 0 30\n";
    for (int s = 2; s <= 10; ++s) {
        if (s == 5) text += "50 5000 keyframe 1 1\nu 0 0 1 3 0 30\n" + std::string("s 0 1 1 -1 0 Ann\n");
        if (s == 5)
            for (int seat = 1; seat < 8; ++seat) text += "s " + std::to_string(seat) + " 0 0 0 0 -\n";
        text += std::to_string(s * 10) + " " + std::to_string(s * 1000) + " move 0 " + std::to_string(s - 1) +
                " 0\n";
    }
    text += "100 10000 end winner 0 10000\n";
    record::Record r;
    EXPECT_TRUE(record::ReadRecord(text, r)) << r.damage;
    return r;
}

int UnitX(const client::ReplayPlayer& p) {
    const auto live = p.state().LiveUnits();
    return live.empty() ? -1 : live[0].x;
}

TEST(ReplayPlayer, RunsAtItsSpeedStopsWhenPausedAndSeeksWithinTheRecord) {
    const record::Record r = TwoUnitRecord();
    client::ReplayPlayer p(r);
    EXPECT_EQ(p.durationMs(), 10000);
    EXPECT_EQ(UnitX(p), -1);
    p.Advance(2000);
    EXPECT_EQ(UnitX(p), 1);
    p.SetSpeed(4);
    p.Advance(500);  // 2 s of the match
    EXPECT_EQ(p.timeMs(), 4000);
    EXPECT_EQ(UnitX(p), 3);
    p.SetSpeed(3);  // not a speed: stays 4x
    EXPECT_EQ(p.speed(), 4);
    p.TogglePause();
    p.Advance(1000);
    EXPECT_EQ(p.timeMs(), 4000);
    p.TogglePause();
    p.SetSpeed(16);
    p.Advance(1000);
    EXPECT_EQ(p.timeMs(), 10000);  // never past the end
    EXPECT_TRUE(p.atEnd());
    EXPECT_EQ(UnitX(p), 9);
    for (const auto& [to, x] : {std::pair{-500, -1}, {5500, 4}, {6000, 5}, {99999, 9}, {1000, 0}}) {
        p.SeekTo(to);
        EXPECT_EQ(UnitX(p), x) << "seek to " << to;
    }
    p.SeekBy(2000);
    EXPECT_EQ(p.timeMs(), 3000);
    EXPECT_EQ(UnitX(p), 2);
}

}  // namespace
