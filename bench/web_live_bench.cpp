// What one poll of the admin page costs with 5000 live units: the page's
// compact feed (/live) against the operator's /status JSON of the same
// match, side by side in one run. Each reports its time per answer and
// its bytes; `ratio` is /status's time over /live's, `bytes_ratio` their
// sizes. `bytes_per_second_per_page` is /live at the page's four polls a
// second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "server/admin_http.h"
#include "support/place_unit.h"
#include "support/unit_types.h"
#include "world/match.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int UNITS = 5000;
constexpr int SIZE = 200;
constexpr int PAGE_POLLS_PER_SECOND = 4;

std::unique_ptr<Match> FullMatch() {
    auto match = std::make_unique<Match>();
    match->mapSizeX = SIZE;
    match->mapSizeY = SIZE;
    for (int x = 0; x < SIZE; ++x)
        for (int y = 0; y < SIZE; ++y) {
            match->cells[x][y].walkable = 1;
            match->cells[x][y].occupant = NO_UNIT;
        }
    DefineUnitType(*match, 1, 300, 120, 8, 1, 800, 6, 0);
    for (int i = 0; i < UNITS; ++i) PlaceUnit(*match, i, CellPos{i % SIZE, i / SIZE}, 1, i % MAX_PLAYERS);
    return match;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_LivePollAgainstStatus(benchmark::State& state) {
    const auto match = FullMatch();
    const AllowedHosts hosts{"127.0.0.1", {}};
    const WebHistory history;
    const AdminRequestContext context{nullptr, true, &history};
    double liveSeconds = 0, statusSeconds = 0;
    size_t liveBytes = 0, statusBytes = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        const std::string live = AnswerAdminRequest(*match, "GET /live HTTP/1.1\r\n\r\n", hosts, context);
        const auto b = Clock::now();
        const std::string status = AnswerAdminRequest(*match, "GET /status HTTP/1.1\r\n\r\n", hosts, context);
        const auto c = Clock::now();
        liveSeconds += Seconds(b - a);
        statusSeconds += Seconds(c - b);
        liveBytes = live.size();
        statusBytes = status.size();
        benchmark::DoNotOptimize(live.data());
        benchmark::DoNotOptimize(status.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["live_ms"] = liveSeconds / n * 1e3;
    state.counters["status_ms"] = statusSeconds / n * 1e3;
    state.counters["ratio"] = statusSeconds / liveSeconds;
    state.counters["live_bytes"] = static_cast<double>(liveBytes);
    state.counters["status_bytes"] = static_cast<double>(statusBytes);
    state.counters["bytes_ratio"] = static_cast<double>(statusBytes) / static_cast<double>(liveBytes);
    state.counters["bytes_per_second_per_page"] = static_cast<double>(liveBytes * PAGE_POLLS_PER_SECOND);
    // Ten pages at four polls a second: the share of one core the admin
    // thread spends answering them.
    state.counters["ten_pages_core_share"] = liveSeconds / n * 10 * PAGE_POLLS_PER_SECOND;
}
BENCHMARK(BM_LivePollAgainstStatus)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
