// Start-up of the real server binary: arguments, data files and their
// refusals, and the exit statuses an operator's scripts rely on.

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "support/server_process.h"

namespace {
// Runs the server binary in a prepared directory and checks how it starts or gives up. StartupDir
// writes good settings, unit types and a map; each failure row then passes other arguments, adds a
// map file or spoils a cfg file before the launch, and the test compares the exit status and
// output. The last test covers a start that succeeds, where the 40 set here must come back in the
// server's log.
const char* kSettings = "# test settings\npathdistance: 40\n";
const char* kUnits =
    "units 2\n"
    "worker  speed 1.0 size 1.0 interval 500 hp 50 damage 0 range 1 cooldown 1000 sight 4 harvester 1 cost "
    "50\n"
    "soldier speed 1.0 size 1.0 interval 400 hp 100 damage 10 range 2 cooldown 800 sight 6 harvester 0 cost "
    "100\n";

// A working directory with good cfg files and the map "field".
struct StartupDir {
    ServerProcess server;
    // Only writes files and starts nothing, so a test can still replace or remove them before it
    // launches the server.
    StartupDir() {
        server.WriteFile("cfg/settings.cfg", kSettings);
        server.WriteFile("cfg/units.dat", kUnits);
        server.WriteMap("field", OpenMap(12, 9, {{1, 1}, {10, 7}}));
    }
};

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    std::string mapName;  // written as this raw file when not empty
    // A std::string because the bytes may include zeros, which would end a C string early.
    std::string mapBytes;
    std::string cfgFile;  // replaced by cfgContents, or removed when contents are "-"
    std::string cfgContents;
    // Not the same for every refusal: missing settings give 43, the other rows 1.
    int exitStatus;
    // Both texts are searched for anywhere in their stream; nullptr leaves that stream unchecked,
    // not required to be empty.
    const char* stdoutText;  // expected on standard output, or nullptr
    const char* stderrText;  // expected on standard error, or nullptr
};

// A case prints as its name, not as the bytes of its record.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, EndsWithItsMessageAndStatus) {
    const FailureCase& c = GetParam();
    StartupDir dir;
    if (!c.mapName.empty()) dir.server.WriteFile("maps/" + c.mapName + ".dat", c.mapBytes);
    if (!c.cfgFile.empty()) {
        // Empty contents would write an empty file, so a missing file needs this mark of its own.
        if (c.cfgContents == "-")
            std::remove((dir.server.dir() + "/" + c.cfgFile).c_str());
        else
            dir.server.WriteFile(c.cfgFile, c.cfgContents);
    }
    ASSERT_TRUE(dir.server.Launch(c.args));
    const auto status = dir.server.WaitExit(10000);
    // No status means the server was still running after 10 seconds; stopping here keeps the next
    // line from reading an empty optional.
    ASSERT_TRUE(status.has_value()) << "server did not end";
    EXPECT_EQ(*status, c.exitStatus);
    if (c.stdoutText) {
        EXPECT_NE(dir.server.StdoutText().find(c.stdoutText), std::string::npos) << dir.server.StdoutText();
    }
    if (c.stderrText) {
        EXPECT_NE(dir.server.StderrText().find(c.stderrText), std::string::npos) << dir.server.StderrText();
    }
}

// The row that uses this name also writes a map file under it, so the refusal cannot be put down
// to a missing file.
const std::string kLongName(48, 'm');
const std::string kHeaderOnly = Words({3, 2, 0});  // a 2 x 3 map without its cells

// The cfg rows name the good map "field", which leaves the cfg file as the only thing wrong.
// StartOffMap describes a 1 x 1 map with a start coordinate of 1, where 0 is the only index on the
// map. The row names become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    ::testing::Values(
        FailureCase{"NoArgument", {}, "", "", "", "", 1, "Usage: ", nullptr},
        FailureCase{"TwoArguments", {"field", "field"}, "", "", "", "", 1, "Usage: ", nullptr},
        FailureCase{"NameOver47", {kLongName}, kLongName, kHeaderOnly, "", "", 1, "Usage: ", nullptr},
        FailureCase{"MissingMap", {"nowhere"}, "", "", "", "", 1, nullptr, "LoadMap: No such file\n"},
        FailureCase{"ShortMap", {"short"}, "short", kHeaderOnly, "", "", 1, nullptr, "LoadMap: "},
        FailureCase{"MapTooWide", {"wide"}, "wide", Words({1, 1001, 0}), "", "", 1, nullptr, "LoadMap: "},
        FailureCase{"StartOffMap",
                    {"off"},
                    "off",
                    Words({1, 1, 1, 1, 0}) + std::string(12, '\0'),
                    "",
                    "",
                    1,
                    nullptr,
                    "LoadMap: "},
        FailureCase{"NoSettings",
                    {"field"},
                    "",
                    "",
                    "cfg/settings.cfg",
                    "-",
                    43,
                    nullptr,
                    "##### LoadSettings: Can't load settings file!!"},
        FailureCase{"NoUnitTypes", {"field"}, "", "", "cfg/units.dat", "-", 1, nullptr, "ERROR: Init()"},
        FailureCase{"TooManyUnitTypes",
                    {"field"},
                    "",
                    "",
                    "cfg/units.dat",
                    "units 100\n",
                    1,
                    nullptr,
                    "ERROR: Init()"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, LoadsSettingsAndListensWithA47CharacterMapName) {
    StartupDir dir;
    const std::string name(47, 'n');
    dir.server.WriteMap(name, OpenMap(5, 4, {{0, 0}}));
    // Without --port: the default port, in a network namespace of its own.
    if (!dir.server.StartInOwnNetwork({name})) {
        if (dir.server.NetworkNamespaceRefused()) GTEST_SKIP() << "no network namespace: TCP 6001 unchecked";
        FAIL() << dir.server.StderrText();
    }
    EXPECT_TRUE(dir.server.WaitForStdout("##### Loaded settings from server:"));
    EXPECT_TRUE(dir.server.WaitForStdout("Pathdistance: 40"));
    EXPECT_TRUE(dir.server.Running());
}
}  // namespace
