#include "server/fleet_sdk.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "console/console_thread.h"
#include "net/network_thread.h"
#include "server/fleet_values.h"
#include "server/gameserver_json.h"
#include "server/http_client.h"
#include "world/clock.h"
#include "world/loop_health.h"
#include "world/server_counters.h"
#include "world/thread_name.h"
#include "world/world.h"

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int HEALTH_INTERVAL_MS = 2000;
constexpr int CALL_TIMEOUT_MS = 1000;
constexpr int FIRST_RETRY_MS = 250;
constexpr int LONGEST_RETRY_MS = 1000;         // the sidecar is local: a late one is met within a second
constexpr int LONGEST_WATCH_RETRY_MS = 10000;  // the state is also read at the countdown
constexpr int LOOK_MS = 100;                   // how often the match is looked at
constexpr const char* MAP_ANNOTATION = "rts-map";

const char* const CALL_NAMES[FLEET_CALL_COUNT] = {"ready",    "health",   "label",      "annotation",
                                                  "allocate", "shutdown", "gameserver", "watch"};
std::atomic<uint64_t> callCounts[FLEET_CALL_COUNT][2];  // [call][succeeded]

std::thread worker;

// When a call that failed may be tried again, with a doubling wait.
struct Retry {
    int longestMs = LONGEST_RETRY_MS;
    Clock::time_point next{};
    int delayMs = FIRST_RETRY_MS;

    bool Due(Clock::time_point now) const { return now >= next; }
    void Succeeded() { delayMs = FIRST_RETRY_MS, next = {}; }
    void Failed(Clock::time_point now) {
        next = now + milliseconds(delayMs);
        delayMs = delayMs * 2 > longestMs ? longestMs : delayMs * 2;
    }
};

const char* PhaseLabel(int phase) {
    if (phase == GAME_STARTING) return "countdown";
    if (phase == GAME_RUNNING) return "match";
    return "lobby";
}

uint64_t MatchesEnded() {
    uint64_t total = 0;
    for (const auto& count : serverCounters.matches) total += Read(count);
    return total;
}

class FleetClient {
public:
    FleetClient(Match& match, const FleetSdkSettings& settings) : match_(match), settings_(settings) {}

    void Run() {
        std::printf("fleet: sidecar at 127.0.0.1:%u\n", settings_.port);
        while (running != 0 && listenPort == 0) std::this_thread::sleep_for(milliseconds(1));
        matchesSeen_ = MatchesEnded();
        while (running != 0) {
            const auto now = Clock::now();
            if (!ready_) {
                TryReady(now);
            } else if (!shutDown_) {
                Ping(now);
                // One reading of the phase for both, so the label that names
                // a phase always goes out before what that phase calls for.
                const int phase = match_.gameState.get();
                PublishMetadata(now, phase);
                FollowMatch(now, phase);
                if (!shutDown_) {
                    FollowGameServer(now);
                    ApplyMapAnnotation();
                }
            }
            Wait();
        }
    }

private:
    // One call; logs it and counts it. True on a 2xx answer.
    bool Call(FleetCall call, const char* method, const char* path, const std::string& body,
              const std::string& what, HttpResult* answer = nullptr, bool quiet = false) {
        // Every POST and PUT carries a JSON body, an empty object at least; a GET none.
        const bool get = std::strcmp(method, "GET") == 0;
        HttpResult result = HttpCall(settings_.port, method, path,
                                     get            ? ""
                                     : body.empty() ? "{}"
                                                    : body,
                                     CALL_TIMEOUT_MS);
        const bool ok = result.status >= 200 && result.status < 300;
        CountUp(callCounts[call][ok ? 1 : 0]);
        if (ok && !quiet) std::printf("fleet: %s %s%s ok\n", method, path, what.c_str());
        if (!ok) {
            if (result.status != 0) result.error = "status " + std::to_string(result.status);
            std::fprintf(stderr, "fleet: %s %s%s failed: %s\n", method, path, what.c_str(),
                         result.error.c_str());
        }
        if (answer) *answer = std::move(result);
        return ok;
    }

    void TryReady(Clock::time_point now) {
        if (!readyRetry_.Due(now)) return;
        if (Call(FLEET_READY, "POST", "/ready", "", "")) {
            ready_ = true;
            readyRetry_.Succeeded();
            nextPing_ = now;  // the first ping right after
        } else {
            readyRetry_.Failed(now);
        }
    }

    // Pings only while every loop turns, so a stuck server turns Unhealthy.
    void Ping(Clock::time_point now) {
        if (now < nextPing_) return;
        nextPing_ += milliseconds(HEALTH_INTERVAL_MS);
        if (nextPing_ < now) nextPing_ = now + milliseconds(HEALTH_INTERVAL_MS);
        uint32_t silent = 0;
        const int stuck = FirstStuckLoop(NowMs(), &silent);
        if (stuck >= 0) {
            if (!pingsPaused_)
                std::printf("fleet: health pings paused: %s loop has not turned for %u ms (bound %u ms)\n",
                            LoopName(stuck), silent, LoopBoundMs(stuck));
            pingsPaused_ = true;
            return;
        }
        if (pingsPaused_) std::printf("fleet: health pings resumed\n");
        const bool first = pingsPaused_ || !pinged_;
        pingsPaused_ = false;
        // Logged when pings start or resume and on failure; not every 2 s.
        if (Call(FLEET_HEALTH, "POST", "/health", "", "", nullptr, !first)) pinged_ = true;
    }

    // The countdown asks for allocation; the end of a match ends this
    // GameServer or offers it again.
    void FollowMatch(Clock::time_point now, int phase) {
        if (phase == GAME_LOBBY) allocateDone_ = false;  // the next countdown asks again, unless Allocated
        if (phase != GAME_LOBBY && !allocateDone_ && allocateRetry_.Due(now)) {
            Refresh();  // the latest state, also when the watch is down
            if (view_.state == "Allocated") {
                std::printf("fleet: POST /allocate skipped: GameServer already Allocated\n");
                allocateDone_ = true;
            } else if (Call(FLEET_ALLOCATE, "POST", "/allocate", "", "")) {
                allocateDone_ = true;
                allocateRetry_.Succeeded();
            } else {
                allocateRetry_.Failed(now);
            }
        }
        const uint64_t ended = MatchesEnded();
        if (ended != matchesSeen_) {
            matchesSeen_ = ended;
            afterMatchDue_ = true;
        }
        if (!afterMatchDue_ || !afterMatchRetry_.Due(now)) return;
        const bool shutdown = settings_.afterMatch == AfterMatch::SHUTDOWN;
        if (!Call(shutdown ? FLEET_SHUTDOWN : FLEET_READY, "POST", shutdown ? "/shutdown" : "/ready", "",
                  "")) {
            afterMatchRetry_.Failed(now);
            return;
        }
        afterMatchRetry_.Succeeded();
        afterMatchDue_ = false;
        shutDown_ = shutdown;
    }

    void PublishMetadata(Clock::time_point now, int phase) {
        if (!metadataRetry_.Due(now)) return;
        char map[MAP_NAME_SIZE];
        match_.CopyMapName(map);
        const bool ok = Put(FLEET_LABEL, "/metadata/label", "phase", PhaseLabel(phase), phaseSent_) &&
                        Put(FLEET_LABEL, "/metadata/label", "map", LabelValue(map), mapSent_) &&
                        Put(FLEET_ANNOTATION, "/metadata/annotation", "players",
                            std::to_string(match_.clientCount.get()), playersSent_);
        if (ok)
            metadataRetry_.Succeeded();
        else
            metadataRetry_.Failed(now);
    }

    // Sends key=value unless `sent` holds it already. False when the call failed.
    bool Put(FleetCall call, const char* path, const char* key, const std::string& value, std::string& sent) {
        if (value == sent) return true;
        if (!Call(call, "PUT", path, KeyValueBody(key, value), std::string(" ") + key + "=" + value))
            return false;
        sent = value;
        return true;
    }

    void Refresh() {
        HttpResult answer;
        if (!Call(FLEET_GAMESERVER, "GET", "/gameserver", "", "", &answer, true)) return;
        GameServerView view;
        if (!ReadGameServer(answer.body, view)) {
            std::fprintf(stderr, "fleet: GET /gameserver failed: not a GameServer\n");
            return;
        }
        Take(view);
    }

    void Take(const GameServerView& view) {
        if (view.state != view_.state)
            std::printf("fleet: GameServer state %s\n", Printable(view.state).c_str());
        view_ = view;
    }

    // Keeps the watch open; each message is the whole GameServer.
    void FollowGameServer(Clock::time_point now) {
        if (!watch_.open()) {
            if (!watchRetry_.Due(now)) return;
            std::string error;
            if (!watch_.Open(settings_.port, "/watch/gameserver", CALL_TIMEOUT_MS, error)) {
                CountUp(callCounts[FLEET_WATCH][0]);
                std::fprintf(stderr, "fleet: GET /watch/gameserver failed: %s\n", error.c_str());
                watchRetry_.Failed(now);
                return;
            }
            CountUp(callCounts[FLEET_WATCH][1]);
            std::printf("fleet: GET /watch/gameserver ok\n");
            splitter_ = JsonObjectSplitter{};
            Refresh();  // what the watch may not repeat
        }
        std::string body, error;
        const bool open = watch_.Read(body, error);
        splitter_.Feed(body.data(), body.size());
        std::string object;
        while (splitter_.Next(object)) {
            GameServerView view;
            if (ReadGameServer(object, view)) Take(view);
        }
        if (!open) {
            std::fprintf(stderr, "fleet: GET /watch/gameserver failed: %s\n", error.c_str());
            CountUp(callCounts[FLEET_WATCH][0]);
            watchRetry_.Failed(now);
        } else {
            watchRetry_.Succeeded();
        }
    }

    // A map chosen by the allocation, loaded the way the console's /load
    // does, in the lobby only; each value is tried once.
    void ApplyMapAnnotation() {
        const auto found = view_.annotations.find(MAP_ANNOTATION);
        if (found == view_.annotations.end() || found->second == mapAnnotationTried_) return;
        if (match_.gameState.get() != GAME_LOBBY) return;
        const std::string name = found->second;
        mapAnnotationTried_ = name;
        char current[MAP_NAME_SIZE];
        match_.CopyMapName(current);
        if (!IsMapName(name)) {
            std::fprintf(stderr, "fleet: map '%s' from annotation %s refused: not a map name; map stays %s\n",
                         Printable(name).c_str(), MAP_ANNOTATION, current);
            return;
        }
        const std::string line = "/load " + name;
        RunLockedConsoleLine(match_, console_, line.c_str());
        char now[MAP_NAME_SIZE];
        match_.CopyMapName(now);
        if (name == now)
            std::printf("fleet: map %s from annotation %s loaded\n", now, MAP_ANNOTATION);
        else
            std::fprintf(stderr, "fleet: map %s from annotation %s refused; map stays %s\n", name.c_str(),
                         MAP_ANNOTATION, now);
    }

    // Until the next ping or look, or a watch message.
    void Wait() {
        int ms = LOOK_MS;
        if (ready_ && !shutDown_) {
            const auto untilPing = std::chrono::duration_cast<milliseconds>(nextPing_ - Clock::now()).count();
            if (untilPing < ms) ms = untilPing > 0 ? static_cast<int>(untilPing) : 0;
        }
        if (watch_.open()) {
            pollfd p{watch_.fd(), POLLIN, 0};
            ::poll(&p, 1, ms);
        } else {
            std::this_thread::sleep_for(milliseconds(ms));
        }
    }

    Match& match_;
    const FleetSdkSettings settings_;
    ConsoleState console_{};
    bool ready_ = false;
    bool shutDown_ = false;
    bool pinged_ = false;
    bool pingsPaused_ = false;
    bool allocateDone_ = false;
    bool afterMatchDue_ = false;
    uint64_t matchesSeen_ = 0;
    Clock::time_point nextPing_{};
    Retry readyRetry_, allocateRetry_, afterMatchRetry_, metadataRetry_;
    Retry watchRetry_{LONGEST_WATCH_RETRY_MS};
    std::string phaseSent_, mapSent_, playersSent_;
    std::string mapAnnotationTried_;
    GameServerView view_;
    HttpStream watch_;
    JsonObjectSplitter splitter_;
};
}  // namespace

bool ReadFleetSdkSettings(bool wanted, AfterMatch afterMatch, FleetSdkSettings& out) {
    out = FleetSdkSettings{};
    out.afterMatch = afterMatch;
    const char* text = std::getenv(FLEET_SDK_PORT_VARIABLE);
    if (!text && !wanted) return true;
    out.enabled = true;
    out.port = FLEET_SDK_DEFAULT_PORT;
    if (!text) return true;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 65535) {
        std::fprintf(stderr, "fleet: %s '%s': needs a port number 1..65535\n", FLEET_SDK_PORT_VARIABLE,
                     Printable(text).c_str());
        return false;
    }
    out.port = static_cast<uint16_t>(value);
    return true;
}

void StartFleetSdk(Match& match, const FleetSdkSettings& settings) {
    worker = std::thread([&match, settings] {
        NameThisThread("rts-fleet");
        FleetClient(match, settings).Run();
    });
}

void StopFleetSdk() {
    if (worker.joinable()) worker.join();
}

const char* FleetCallName(int call) { return call >= 0 && call < FLEET_CALL_COUNT ? CALL_NAMES[call] : "?"; }

uint64_t FleetCallCount(int call, bool succeeded) {
    if (call < 0 || call >= FLEET_CALL_COUNT) return 0;
    return callCounts[call][succeeded ? 1 : 0].load(std::memory_order_relaxed);
}
