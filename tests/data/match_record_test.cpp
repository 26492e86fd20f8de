// The match record's reader: what the writer's lines read back as, damage
// reported with its line for every cut and for lines that do not parse,
// and a seek through keyframes that lands on the same world as replaying
// every event from the start.

#include "data/match_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/sha256.h"
#include "support/random_draws.h"

namespace {
using record::Event;
using record::Kind;

Event Ev(int64_t tick, Kind kind, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0, int f = 0,
         std::string text = {}, std::string text2 = {}) {
    Event ev;
    ev.tick = tick;
    ev.ms = tick * 100;
    ev.kind = kind;
    ev.a = a, ev.b = b, ev.c = c, ev.d = d, ev.e = e, ev.f = f;
    ev.text = std::move(text);
    ev.text2 = std::move(text2);
    return ev;
}

// A small random match: units appear, walk, are struck and die, with chat
// and balances between, a keyframe of the true world every 20 ticks.
struct Fixture {
    std::string text;
    std::vector<Event> events;
    std::vector<size_t> eventEnds;  // where each event's line ends in the text
    size_t keyframes = 0;
};

Fixture MakeRecord(unsigned seed, int ticks = 200) {
    Random random(seed);
    Fixture out;
    record::Header h;
    h.version = record::kFormatVersion;
    h.server = "0.1.0";
    h.map = "arena";
    h.mapSha256 = Sha256Hex("map");
    h.unitsSha256 = Sha256Hex("units");
    h.settingsSha256 = Sha256Hex("settings");
    h.started = "2027-01-05T06:00:00Z";
    h.seats = {{0, "Ann"}, {3, "Bo b"}};
    out.text = record::FormatHeader(h);
    record::ReplayState truth;
    auto add = [&](const Event& e) {
        out.events.push_back(e);
        truth.Apply(e);
        out.text += record::FormatEvent(e);
        out.eventEnds.push_back(out.text.size());
    };
    add(Ev(0, Kind::Start, 0, 3, 4));
    add(Ev(0, Kind::Countdown, 5000));
    for (int tick = 1; tick <= ticks; ++tick) {
        if (tick % 20 == 0) {
            record::Keyframe k;
            k.tick = tick;
            k.ms = tick * 100;
            k.phase = record::kPhaseRunning;
            k.units = truth.LiveUnits();
            for (int s = 0; s < record::kSeats; ++s) k.seats[s] = truth.seats[s];
            out.text += record::FormatKeyframe(k);
            ++out.keyframes;
        }
        const int index = Uniform(random, 0, 30);
        const bool alive = static_cast<size_t>(index) < truth.units.size() && truth.units[index].type != 0;
        switch (Uniform(random, 0, 5)) {
            case 0:
                if (!alive)
                    add(Ev(tick, Kind::Unit, index, Uniform(random, 0, 3), Uniform(random, 1, 5),
                           Uniform(random, 0, 39), Uniform(random, 0, 29), 50));
                break;
            case 1:
                if (alive) add(Ev(tick, Kind::Move, index, Uniform(random, 0, 39), Uniform(random, 0, 29)));
                break;
            case 2:
                if (alive) add(Ev(tick, Kind::Hit, index, Uniform(random, 1, 49)));
                break;
            case 3:
                if (alive) add(Ev(tick, Kind::Dead, index));
                break;
            case 4: add(Ev(tick, Kind::Balance, 3, Uniform(random, 0, 9999))); break;
            default: add(Ev(tick, Kind::Chat, 0, 0, 0, 0, 0, 0, "Ann", "gl hf 100% \x01"));
        }
    }
    add(Ev(ticks, Kind::Victory, 3));
    record::Footer f;
    f.tick = ticks;
    f.ms = ticks * 100;
    f.result = "winner";
    f.winner = 3;
    f.durationMs = ticks * 100;
    out.text += record::FormatFooter(f);
    return out;
}

bool SameEvent(const Event& x, const Event& y) {
    return x.tick == y.tick && x.ms == y.ms && x.kind == y.kind && x.a == y.a && x.b == y.b && x.c == y.c &&
           x.d == y.d && x.e == y.e && x.f == y.f && x.text == y.text && x.text2 == y.text2;
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first block.
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256Hex(std::string(1000, 'a')),
              "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

TEST(MatchRecord, FieldsSurviveEscaping) {
    for (const std::string field :
         {"", "-", "a b", "100%", "tab\tnew\nline", "#M#1#", "\x7f", "na\xc3\xafve"}) {
        const std::string escaped = record::EscapeField(field);
        EXPECT_EQ(escaped.find_first_of(" \n\t"), std::string::npos) << escaped;
        std::string back;
        ASSERT_TRUE(record::UnescapeField(escaped, back)) << escaped;
        EXPECT_EQ(back, field);
    }
    std::string out;
    for (const char* bad : {"", "%4", "%zz", "a%", "ctl\x01"})
        EXPECT_FALSE(record::UnescapeField(bad, out)) << bad;
}

TEST(MatchRecord, ReadsBackWhatWasWritten) {
    const Fixture f = MakeRecord(1);
    record::Record r;
    ASSERT_TRUE(record::ReadRecord(f.text, r)) << r.damage;
    EXPECT_EQ(r.header.map, "arena");
    EXPECT_EQ(r.header.seats, (std::vector<std::pair<int, std::string>>{{0, "Ann"}, {3, "Bo b"}}));
    ASSERT_EQ(r.events.size(), f.events.size());
    for (size_t i = 0; i < f.events.size(); ++i) EXPECT_TRUE(SameEvent(r.events[i], f.events[i])) << i;
    EXPECT_EQ(r.keyframes.size(), f.keyframes);
    EXPECT_TRUE(r.footer.present);
    EXPECT_EQ(r.footer.winner, 3);
    EXPECT_EQ(r.footer.durationMs, 20000);
    // Every keyframe holds the world the events before it built.
    record::ReplayState state;
    size_t next = 0;
    for (const auto& k : r.keyframes) {
        while (next < k.eventsBefore) state.Apply(r.events[next++]);
        EXPECT_EQ(state.CompareUnits(k), "") << "keyframe at tick " << k.tick;
    }
}

TEST(MatchRecord, ACutAnywhereKeepsTheWholeEventsBeforeItAndSaysWhere) {
    const Fixture f = MakeRecord(2);
    Random random(7);
    for (int trial = 0; trial < 400; ++trial) {
        const size_t cut = static_cast<size_t>(Uniform(random, 0, static_cast<int>(f.text.size()) - 1));
        const std::string part = f.text.substr(0, cut);
        record::Record r;
        ASSERT_FALSE(record::ReadRecord(part, r)) << "cut at " << cut;
        ASSERT_EQ(r.damage.rfind("line ", 0), 0u) << r.damage;
        // The reported line is the first one not read whole.
        const size_t lines = static_cast<size_t>(std::count(part.begin(), part.end(), '\n'));
        const size_t reported = std::stoul(r.damage.substr(5));
        EXPECT_LE(reported, lines + 1) << r.damage;
        // What was read is the events whose lines lie whole before the cut.
        const size_t whole = static_cast<size_t>(
            std::upper_bound(f.eventEnds.begin(), f.eventEnds.end(), cut) - f.eventEnds.begin());
        ASSERT_EQ(r.events.size(), whole) << "cut at " << cut << ": " << r.damage;
        for (size_t i = 0; i < r.events.size(); ++i) ASSERT_TRUE(SameEvent(r.events[i], f.events[i]));
    }
    // At a line's end the cut is still seen: the footer is missing.
    record::Record r;
    const std::string withoutFooter = f.text.substr(0, f.text.rfind('\n', f.text.size() - 2) + 1);
    EXPECT_FALSE(record::ReadRecord(withoutFooter, r));
    EXPECT_NE(r.damage.find("without its footer"), std::string::npos) << r.damage;
    EXPECT_EQ(r.events.size(), f.events.size());
}

TEST(MatchRecord, ALineThatDoesNotParseIsReportedWithItsNumber) {
    const std::string head =
        record::FormatHeader(record::Header{1, "0.1.0", "arena", "aa", "bb", "cc", "now", {}});
    const std::string good = "1 100 move 4 5 6\n";
    const std::string foot = "2 200 end none -1 200\n";
    const size_t headLines = 6;
    struct Case {
        const char* name;
        std::string text;
        size_t line;
    } cases[] = {
        {"not a record", "hello\n", 1},
        {"newer format", "rts-record 2\n" + head.substr(head.find('\n') + 1), 1},
        {"unknown header line", head + "colour blue\n" + good + foot, headLines + 1},
        {"unknown event", head + good + "1 100 teleport 4 5 6\n" + foot, headLines + 2},
        {"missing field", head + good + "1 100 move 4 5\n" + foot, headLines + 2},
        {"extra field", head + good + "1 100 dead 4 5\n" + foot, headLines + 2},
        {"number with junk", head + "1 100 hit 4 5x\n" + foot, headLines + 1},
        {"bad tick", head + "x 100 hit 4 5\n" + foot, headLines + 1},
        {"bad escape", head + "1 100 notice 50%\n" + foot, headLines + 1},
        {"keyframe cut short", head + "1 100 keyframe 1 2\nu 0 0 1 2 3 4\n" + foot, headLines + 1},
        {"bad unit line", head + "1 100 keyframe 1 1\nu 0 0 0 2 3 4\nx\nx\nx\nx\nx\nx\nx\nx\n",
         headLines + 2},
        {"text after the footer", head + good + foot + good, headLines + 3},
        {"bad footer", head + good + "2 200 end none\n", headLines + 2},
    };
    for (const Case& c : cases) {
        record::Record r;
        EXPECT_FALSE(record::ReadRecord(c.text, r)) << c.name;
        EXPECT_EQ(r.damage.rfind("line " + std::to_string(c.line) + ": ", 0), 0u)
            << c.name << ": " << r.damage;
    }
}

TEST(MatchRecord, SeekingThroughKeyframesLandsOnTheWorldOfAFullReplay) {
    const Fixture f = MakeRecord(3, 400);
    record::Record r;
    ASSERT_TRUE(record::ReadRecord(f.text, r)) << r.damage;
    record::ReplayState full;
    size_t next = 0;
    for (int64_t ms = 0; ms <= r.footer.durationMs; ms += 700) {
        while (next < r.events.size() && r.events[next].ms <= ms) full.Apply(r.events[next++]);
        record::ReplayState sought;
        EXPECT_EQ(record::SeekTo(r, ms, sought), next) << ms;
        EXPECT_EQ(sought.LiveUnits(), full.LiveUnits()) << "at " << ms << " ms";
        EXPECT_EQ(sought.seats[3].resources, full.seats[3].resources) << "at " << ms << " ms";
    }
}

}  // namespace
