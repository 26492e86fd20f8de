// rts-bot: one or more bots in one process that join a server, ready up and
// play a match to its end, then print one summary line each.

#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot.h"

namespace {

// The handler does nothing but set this flag, since a volatile sig_atomic_t is what a signal
// handler may portably write. The main loop reads it, so a stopped run still prints its summaries
// and closes the log.
volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

struct Options {
    std::string host = "127.0.0.1";
    int port = 6001;
    std::string name = "Bot";
    int count = 1;
    uint32_t seed = 1;
    bool tcpOnly = false;
    bool legacy = false;
    int ordersPerSecond = 10;
    std::string logPath;
    std::string mapsDir = "maps";
    std::string unitsPath;
    int players = 0;  // 0: the bot count, at least 2
    int matches = 1;
    int maxSeconds = 0;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: rts-bot [--host H] [--port P] [--name NAME] [--count N] [--seed S] [--tcp-only]\n"
                 "               [--legacy]\n"
                 "               [--orders-per-second N] [--log FILE] [--maps DIR] [--units FILE]\n"
                 "               [--players N] [--matches N] [--max-seconds N]\n");
}

// strtol leaves end at the first character it could not use, so the text must have moved end and
// left it on the terminator: "" and "12x" both fail. A number too big for long comes back clamped,
// which leaves the range check to turn it away. The value is written to out even when the result
// is false.
bool ParseInt(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out >= low && out <= high;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        long n = 0;
        auto number = [&](long low, long high) { return hasValue && ParseInt(argv[++i], low, high, n); };
        if (arg == "--tcp-only")
            o.tcpOnly = true;
        else if (arg == "--legacy")
            o.legacy = true;
        else if (arg == "--host" && hasValue)
            o.host = argv[++i];
        else if (arg == "--name" && hasValue)
            o.name = argv[++i];
        else if (arg == "--log" && hasValue)
            o.logPath = argv[++i];
        else if (arg == "--maps" && hasValue)
            o.mapsDir = argv[++i];
        else if (arg == "--units" && hasValue)
            o.unitsPath = argv[++i];
        else if (arg == "--port" && number(1, 65535))
            o.port = static_cast<int>(n);
        else if (arg == "--count" && number(1, 8))
            o.count = static_cast<int>(n);
        else if (arg == "--seed" && number(0, 4294967295L))
            o.seed = static_cast<uint32_t>(n);
        else if (arg == "--orders-per-second" && number(1, 30))
            o.ordersPerSecond = static_cast<int>(n);
        else if (arg == "--players" && number(2, 8))
            o.players = static_cast<int>(n);
        else if (arg == "--matches" && number(1, 1000000))
            o.matches = static_cast<int>(n);
        else if (arg == "--max-seconds" && number(1, 86400))
            o.maxSeconds = static_cast<int>(n);
        else {
            std::fprintf(stderr, "rts-bot: bad argument %s\n", arg.c_str());
            return false;
        }
    }
    if (o.name.empty() || o.name.size() > 28 || o.name.find('#') != std::string::npos) {
        std::fprintf(stderr, "rts-bot: a name is 1..28 characters without '#'\n");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 2;
    }
    client::UnitTypes types;
    if (!options.unitsPath.empty()) {
        std::string error;
        if (!types.Load(options.unitsPath, error)) {
            std::fprintf(stderr, "rts-bot: %s\n", error.c_str());
            return 2;
        }
    }
    std::FILE* log = nullptr;
    if (!options.logPath.empty() && !(log = std::fopen(options.logPath.c_str(), "w"))) {
        std::fprintf(stderr, "rts-bot: cannot write %s\n", options.logPath.c_str());
        return 2;
    }
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);

    std::vector<std::unique_ptr<bot::Bot>> bots;
    for (int i = 0; i < options.count; ++i) {
        bot::BotSettings settings;
        settings.name = options.count == 1 ? options.name : options.name + std::to_string(i + 1);
        settings.seed = options.seed + static_cast<uint32_t>(i);
        settings.tcpOnly = options.tcpOnly;
        settings.legacy = options.legacy;
        settings.matches = options.matches;
        settings.mapsDir = options.mapsDir;
        settings.wantPlayers =
            options.players > 0 ? options.players : (options.count > 1 ? options.count : 2);
        auto b = std::make_unique<bot::Bot>(settings, types);
        b->connection().SetSendGap(1000 / options.ordersPerSecond);
        if (log)
            b->log = [log](const bot::Bot& who, client::Channel channel, const std::string& text) {
                std::fprintf(log, "%.3f %s %s %s\n", static_cast<double>(client::NowMs()) / 1000.0,
                             who.settings().name.c_str(), client::ChannelName(channel), text.c_str());
            };
        std::string error;
        if (!b->Join(options.host, static_cast<uint16_t>(options.port), error)) {
            std::fprintf(stderr, "rts-bot: %s: %s\n", settings.name.c_str(), error.c_str());
            return 1;
        }
        bots.push_back(std::move(b));
    }

    const int64_t deadline = options.maxSeconds > 0 ? client::NowMs() + options.maxSeconds * 1000LL : -1;
    bool timedOut = false;
    for (;;) {
        bool allDone = true;
        std::vector<pollfd> fds;
        int waitMs = 50;
        for (auto& b : bots) {
            b->Step(client::NowMs());
            if (b->done()) continue;
            allDone = false;
            fds.push_back({b->connection().tcpFd(), POLLIN, 0});
            fds.push_back({b->connection().udpFd(), POLLIN, 0});
            const int send = b->connection().MsUntilNextSend();
            if (send >= 0 && send < waitMs) waitMs = send;
        }
        if (allDone || stopRequested) break;
        if (deadline >= 0 && client::NowMs() >= deadline) {
            timedOut = true;
            break;
        }
        ::poll(fds.data(), fds.size(), waitMs);
    }

    bool allFinished = true;
    for (auto& b : bots) {
        std::printf("%s\n", b->Summary().c_str());
        allFinished = allFinished && b->done() && !b->failed();
    }
    if (log) std::fclose(log);
    if (timedOut) std::fprintf(stderr, "rts-bot: time limit reached\n");
    return allFinished ? 0 : 1;
}
