// The command line read into the server's options, case by case.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/options.h"

namespace {

struct OptionsCase {
    std::vector<std::string> args;  // after the program name
    OptionsOutcome outcome;
    const char* map = nullptr;  // when the outcome is OPTIONS_RUN
    int port = 6001;
    const char* bind = "";
    const char* control = nullptr;    // nullptr: none
    const char* adminHost = nullptr;  // nullptr: admin off
    int adminPort = 0;
    bool logTime = false;
    bool fleetSdk = false;
    bool readyAfterMatch = false;
    bool everyUnit = false;
};

// The map name and control path left in out are good only until the next call, which overwrites
// the two static strings behind them.
OptionsOutcome Parse(const std::vector<std::string>& args, ServerOptions& out) {
    std::vector<std::string> words{"rts-server"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Taken by reference, so each pointer leads into words itself, which must not change again
    // before the parse.
    for (auto& w : words) argv.push_back(w.data());
    // Ends argv as main receives it, but is not counted: for "arena" alone argc is 2 and argv
    // holds 3 pointers.
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const OptionsOutcome outcome = ParseOptions(static_cast<int>(words.size()), argv.data(), out);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // The map name points into argv: copy what the checks need first.
    static std::string map;
    map = out.mapName ? out.mapName : "";
    out.mapName = map.c_str();
    static std::string control;
    control = out.controlPath ? out.controlPath : "";
    // A missing control path stays null, unlike the map name, because the table tells "none" apart
    // from a path.
    if (out.controlPath) out.controlPath = control.c_str();
    return outcome;
}

TEST(Options, ReadEveryOptionAndRefuseWhatDoesNotFit) {
    const std::string longName(48, 'm');
    const OptionsCase cases[] = {
        {{"arena"}, OPTIONS_RUN, "arena", 6001, "", nullptr, nullptr, 0, false},
        {{"--port", "0", "arena"}, OPTIONS_RUN, "arena", 0, "", nullptr, nullptr, 0, false},
        {{"arena", "--port=7000"}, OPTIONS_RUN, "arena", 7000, "", nullptr, nullptr, 0, false},
        {{"--bind", "127.0.0.1", "--log-time", "duel"},
         OPTIONS_RUN,
         "duel",
         6001,
         "127.0.0.1",
         nullptr,
         nullptr,
         0,
         true},
        {{"--control", "/run/x", "--admin", "127.0.0.1:9100", "arena"},
         OPTIONS_RUN,
         "arena",
         6001,
         "",
         "/run/x",
         "127.0.0.1",
         9100,
         false},
        {{"--admin", "0.0.0.0:9100", "arena"},
         OPTIONS_RUN,
         "arena",
         6001,
         "",
         nullptr,
         "0.0.0.0",
         9100,
         false},
        {{"--admin", "9100", "arena"}, OPTIONS_RUN, "arena", 6001, "", nullptr, "127.0.0.1", 9100, false},
        {{"--admin", ":9100", "arena"}, OPTIONS_RUN, "arena", 6001, "", nullptr, "127.0.0.1", 9100, false},
        {{"--agones", "arena"}, OPTIONS_RUN, "arena", 6001, "", nullptr, nullptr, 0, false, true, false},
        {{"--after-match", "ready", "arena"},
         OPTIONS_RUN,
         "arena",
         6001,
         "",
         nullptr,
         nullptr,
         0,
         false,
         false,
         true},
        {{"--after-match=shutdown", "--agones", "arena"},
         OPTIONS_RUN,
         "arena",
         6001,
         "",
         nullptr,
         nullptr,
         0,
         false,
         true,
         false},
        {{"--every-unit", "arena"},
         OPTIONS_RUN,
         "arena",
         6001,
         "",
         nullptr,
         nullptr,
         0,
         false,
         false,
         false,
         true},
        {{"--version"}, OPTIONS_DONE},
        {{"--help", "arena"}, OPTIONS_DONE},
        {{}, OPTIONS_WRONG},
        {{"a", "b"}, OPTIONS_WRONG},
        {{longName}, OPTIONS_WRONG},
        {{"--port", "-1", "arena"}, OPTIONS_WRONG},
        {{"--port", "65536", "arena"}, OPTIONS_WRONG},
        {{"--port", "12x", "arena"}, OPTIONS_WRONG},
        {{"--port", "", "arena"}, OPTIONS_WRONG},
        {{"--admin", "127.0.0.1:", "arena"}, OPTIONS_WRONG},
        {{"--admin", "127.0.0.1:99999", "arena"}, OPTIONS_WRONG},
        {{"--control", "", "arena"}, OPTIONS_WRONG},
        {{"--bind", std::string(70, '1'), "arena"}, OPTIONS_WRONG},
        {{"-p", "1", "arena"}, OPTIONS_WRONG},
        {{"--log-time=yes", "arena"}, OPTIONS_WRONG},
        {{"--after-match", "later", "arena"}, OPTIONS_WRONG},
        {{"--after-match", "", "arena"}, OPTIONS_WRONG},
        {{"--every-unit=1", "arena"}, OPTIONS_WRONG},
        {{"--records", "", "arena"}, OPTIONS_WRONG},
        {{"--keyframe-ticks", "0", "arena"}, OPTIONS_WRONG},
        {{"--keyframe-ticks", "36001", "arena"}, OPTIONS_WRONG},
        {{"--keyframe-ticks", "5s", "arena"}, OPTIONS_WRONG},
    };
    for (const OptionsCase& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += "'" + a + "' ";
        SCOPED_TRACE(shown);
        ServerOptions out;
        ASSERT_EQ(Parse(c.args, out), c.outcome);
        if (c.outcome != OPTIONS_RUN) continue;
        EXPECT_STREQ(out.mapName, c.map);
        EXPECT_EQ(out.port, c.port);
        EXPECT_STREQ(out.bindAddress, c.bind);
        EXPECT_EQ(out.controlPath != nullptr, c.control != nullptr);
        if (c.control && out.controlPath) {
            EXPECT_STREQ(out.controlPath, c.control);
        }
        EXPECT_EQ(out.admin, c.adminHost != nullptr);
        if (c.adminHost) {
            EXPECT_STREQ(out.adminHost, c.adminHost);
            EXPECT_EQ(out.adminPort, c.adminPort);
        }
        EXPECT_EQ(out.logTime, c.logTime);
        EXPECT_EQ(out.fleetSdk, c.fleetSdk);
        EXPECT_EQ(out.readyAfterMatch, c.readyAfterMatch);
        EXPECT_EQ(out.everyUnit, c.everyUnit);
    }
}

TEST(Options, RecordsAreOffUnlessADirectoryIsGiven) {
    ServerOptions out;
    ASSERT_EQ(Parse({"arena"}, out), OPTIONS_RUN);
    EXPECT_EQ(out.recordsDir, nullptr);
    EXPECT_EQ(out.keyframeTicks, 300);
    std::string words[] = {"rts-server", "--records", "recs", "--keyframe-ticks", "10", "arena"};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(),
                    words[4].data(), words[5].data(), nullptr};
    ASSERT_EQ(ParseOptions(6, argv, out), OPTIONS_RUN);
    EXPECT_STREQ(out.recordsDir, "recs");
    EXPECT_EQ(out.keyframeTicks, 10);
}

// Two map names are one too many. The usage line must go to standard output and repeat argv[0]
// with its full path.
TEST(Options, AWrongCommandLinePrintsTheOldUsageLine) {
    std::string words[] = {"/usr/bin/rts-server", "a", "b"};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
    ServerOptions out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ParseOptions(3, argv, out), OPTIONS_WRONG);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Usage: /usr/bin/rts-server mapname\n");
}

}  // namespace
