// Seeking to the end of a 10-minute 8-player match record: replaying every
// event from the start (the plain way) against starting from the last
// keyframe (record::SeekTo), side by side in one run, with the ratio as
// `speedup`. Also the time to read the record (read_ms) and its size
// (record_mb), so open_and_seek_ms is what a replay's jump to the end costs
// from a file already in memory.
//
// The record is made up like a busy bot match: 8 players keep up to 60
// units each walking, fighting, dying and being rebuilt, every tick.

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

#include "data/match_record.h"

namespace {
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string MakeTenMinuteRecord() {
    constexpr int kTicks = 6000;  // 10 minutes of 100 ms ticks
    constexpr int kUnitsPerPlayer = 60;
    std::mt19937 random(6001);
    record::Header h;
    h.version = record::kFormatVersion;
    h.server = "bench";
    h.map = "expanse";
    h.mapSha256 = h.unitsSha256 = h.settingsSha256 = std::string(64, '0');
    h.started = "2027-01-05T06:00:00Z";
    for (int s = 0; s < record::kSeats; ++s) h.seats.emplace_back(s, "Bot" + std::to_string(s + 1));
    std::string text = record::FormatHeader(h);
    record::ReplayState truth;
    auto add = [&](record::Event e) {
        truth.Apply(e);
        text += record::FormatEvent(e);
    };
    for (int tick = 1; tick <= kTicks; ++tick) {
        if (tick % record::kKeyframeTicks == 0) {
            record::Keyframe k;
            k.tick = tick;
            k.ms = tick * 100;
            k.phase = record::kPhaseRunning;
            k.units = truth.LiveUnits();
            for (int s = 0; s < record::kSeats; ++s) k.seats[s] = truth.seats[s];
            text += record::FormatKeyframe(k);
        }
        for (int n = 0; n < 80; ++n) {
            const int unit = static_cast<int>(random() % (record::kSeats * kUnitsPerPlayer));
            record::Event e;
            e.tick = tick;
            e.ms = tick * 100 + 19;
            e.a = unit;
            const bool alive = static_cast<size_t>(unit) < truth.units.size() && truth.units[unit].type != 0;
            const unsigned draw = random() % 100;
            if (!alive) {
                e.kind = record::Kind::Unit;
                e.b = unit / kUnitsPerPlayer, e.c = 1 + static_cast<int>(random() % 5);
                e.d = static_cast<int>(random() % 1000), e.e = static_cast<int>(random() % 1000), e.f = 50;
            } else if (draw < 80) {
                e.kind = record::Kind::Move;
                e.b = static_cast<int>(random() % 1000), e.c = static_cast<int>(random() % 1000);
            } else if (draw < 97) {
                e.kind = record::Kind::Hit;
                e.b = static_cast<int>(random() % 50);
            } else {
                e.kind = record::Kind::Dead;
            }
            add(e);
        }
        if (tick % 10 == 0)
            for (int s = 0; s < record::kSeats; ++s)
                add(record::Event{tick,
                                  tick * 100 + 19,
                                  record::Kind::Balance,
                                  s,
                                  static_cast<int>(random() % 5000),
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  {}});
    }
    record::Footer f;
    f.present = true;
    f.tick = kTicks;
    f.ms = f.durationMs = kTicks * 100;
    f.result = "winner";
    f.winner = 0;
    text += record::FormatFooter(f);
    return text;
}

void BM_SeekToTheEndOfATenMinuteRecord(benchmark::State& state) {
    const std::string text = MakeTenMinuteRecord();
    record::Record r;
    auto start = Clock::now();
    if (!record::ReadRecord(text, r)) state.SkipWithError(r.damage.c_str());
    const double readMs = MsSince(start);
    const int64_t end = r.footer.durationMs;
    double plainMs = 0, seekMs = 0;
    size_t units = 0;
    for (auto _ : state) {
        start = Clock::now();
        record::ReplayState full;
        for (const auto& e : r.events) full.Apply(e);
        plainMs += MsSince(start);
        start = Clock::now();
        record::ReplayState sought;
        record::SeekTo(r, end, sought);
        seekMs += MsSince(start);
        units = sought.LiveUnits().size();
        benchmark::DoNotOptimize(full);
        benchmark::DoNotOptimize(sought);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["record_mb"] = static_cast<double>(text.size()) / 1e6;
    state.counters["events"] = static_cast<double>(r.events.size());
    state.counters["live_units"] = static_cast<double>(units);
    state.counters["read_ms"] = readMs;
    state.counters["full_replay_ms"] = plainMs / n;
    state.counters["keyframe_seek_ms"] = seekMs / n;
    state.counters["open_and_seek_ms"] = readMs + seekMs / n;
    state.counters["speedup"] = plainMs / seekMs;
}
BENCHMARK(BM_SeekToTheEndOfATenMinuteRecord)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
