// The command line and start-up errors of the real server: the options,
// their refusals, ports chosen by the system and the lines that explain a
// failure to the operator.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ostream>

#include "server/service_fixture.h"

namespace {

struct ExitCase {
    // Also becomes the last part of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* stdoutText;  // expected on standard output, or nullptr
    const char* stderrText;  // expected on standard error, or nullptr
};

// A case prints as its name, not as the bytes of its record.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ServiceTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CommandLine, EndsWithItsStatusAndLines) {
    const ExitCase& c = GetParam();
    ASSERT_TRUE(server.Launch(c.args));
    // No value means the server was still running after ten seconds. The assertion stops the test
    // there, before the missing status is read.
    const auto status = server.WaitExit(10000);
    ASSERT_TRUE(status.has_value()) << "server did not end";
    EXPECT_EQ(*status, c.status);
    if (c.stdoutText) {
        EXPECT_NE(server.StdoutText().find(c.stdoutText), std::string::npos) << server.StdoutText();
    }
    if (c.stderrText) {
        EXPECT_NE(server.StderrText().find(c.stderrText), std::string::npos) << server.StderrText();
    }
}

// Mistakes in the options print the usage text on standard output; for failures that come later,
// such as an address that cannot be bound, only standard error is checked. Those cases pass port 0
// so that a busy game port cannot be what ends them. 65536 is one above the largest port, and the
// admin address that is not local comes from a range reserved for documentation.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        ExitCase{"Version", {"--version"}, 0, "rts-server 0.1.0\n", nullptr},
        ExitCase{"Help", {"--help"}, 0, "--admin ADDR:PORT", nullptr},
        ExitCase{"HelpBeforeAMapName", {"arena", "--help"}, 0, "Usage: ", nullptr},
        ExitCase{"UnknownOption", {"--colour", "arena"}, 1, "Usage: ", "unrecognized option"},
        ExitCase{"PortNotANumber", {"--port", "six", "arena"}, 1, "Usage: ", "--port 'six': needs a number"},
        ExitCase{"PortTooLarge", {"--port", "65536", "arena"}, 1, "Usage: ", "--port '65536'"},
        ExitCase{"PortWithoutValue", {"arena", "--port"}, 1, "Usage: ", nullptr},
        ExitCase{"OptionsButNoMap", {"--port", "0"}, 1, "Usage: ", nullptr},
        ExitCase{"BadBindAddress",
                 {"--port", "0", "--bind", "localhost", "arena"},
                 1,
                 nullptr,
                 "network: cannot listen on localhost:0: not an IPv4 address"},
        ExitCase{"BadAdminAddress",
                 {"--port", "0", "--admin", "127.0.0.1:http", "arena"},
                 1,
                 "Usage: ",
                 "--admin '127.0.0.1:http'"},
        ExitCase{"AdminAddressNotLocal",
                 {"--port", "0", "--admin", "192.0.2.1:0", "arena"},
                 1,
                 nullptr,
                 "admin: cannot listen on 192.0.2.1:0: Cannot assign requested address"},
        ExitCase{"ControlPathInMissingFolder",
                 {"--port", "0", "--control", "no/such/dir/ctl", "arena"},
                 1,
                 nullptr,
                 "control: cannot listen on no/such/dir/ctl (working directory /"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceTest, AMissingMapNamesThePathTheWorkingDirectoryAndTheMapsThatExist) {
    ASSERT_TRUE(server.Launch({"nowhere"}));
    ASSERT_EQ(server.WaitExit(10000), 1);
    const std::string err = server.StderrText();
    EXPECT_NE(err.find("LoadMap: No such file\n"), std::string::npos) << err;  // the old line stays
    // Receives the whole line that matched. Each map name is then looked for by itself, so the
    // order in which the folder is listed does not matter.
    std::string line;
    ASSERT_TRUE(server.WaitForStderr("LoadMap: cannot open maps/nowhere.dat (working directory " +
                                         server.dir() + "): No such file or directory; maps here:",
                                     0, &line))
        << err;
    EXPECT_NE(line.find(" arena"), std::string::npos) << line;
    EXPECT_NE(line.find(" duel"), std::string::npos) << line;
}

TEST_F(ServiceTest, AMissingSettingsFileNamesThePathAndTheWorkingDirectory) {
    // Takes the file out of this server's own working directory, and does so before the launch
    // because settings are read at start-up.
    std::remove((server.dir() + "/cfg/settings.cfg").c_str());
    ASSERT_TRUE(server.Launch({"arena"}));
    // A status of its own, unlike the 1 for a missing map, so a script can tell the two failures
    // apart.
    ASSERT_EQ(server.WaitExit(10000), 43);
    const std::string err = server.StderrText();
    // Both lines are searched for as one text, so the explanation must come directly after the old
    // message with nothing in between.
    EXPECT_NE(
        err.find("##### LoadSettings: Can't load settings file!!\nLoadSettings: cannot open cfg/settings.cfg "
                 "(working directory " +
                 server.dir() + "): No such file or directory\n"),
        std::string::npos)
        << err;
}

// A data file that is a FIFO, a device or a folder would block or never
// end: start-up is refused at once with a line naming it.
TEST(DataFiles, ThatAreNotRegularFilesAreRefusedByName) {
    const struct {
        const char* file;
        const char* kind;  // "fifo", "zero" (a link to /dev/zero) or "dir"
        const char* line;
    } cases[] = {
        {"cfg/settings.cfg", "fifo", "LoadSettings: cfg/settings.cfg is not a regular file"},
        {"cfg/settings.cfg", "zero", "LoadSettings: cfg/settings.cfg is not a regular file"},
        {"cfg/units.dat", "fifo", "LoadUnitTypes: cfg/units.dat is not a regular file"},
        {"maps/arena.dat", "zero", "LoadMap: maps/arena.dat refused: not a regular file"},
        {"maps/arena.dat", "dir", "LoadMap: maps/arena.dat refused: not a regular file"},
    };
    for (const auto& c : cases) {
        ServerProcess server;
        const std::string path = server.dir() + "/" + c.file;
        std::remove(path.c_str());
        const std::string kind = c.kind;
        const int made = kind == "fifo"   ? ::mkfifo(path.c_str(), 0600)
                         : kind == "zero" ? ::symlink("/dev/zero", path.c_str())
                                          : ::mkdir(path.c_str(), 0700);
        ASSERT_EQ(made, 0) << path;
        ASSERT_TRUE(server.Launch({"--port", "0", "arena"}));
        EXPECT_EQ(server.WaitExit(10000), 1) << c.file << " " << kind;
        EXPECT_TRUE(server.WaitForStderr(c.line, 0)) << server.StderrText();
    }
}

// Tells only whether the connection is accepted. Nothing is sent, and the socket is closed again
// whether or not connect succeeded.
bool ConnectsAt(const char* host, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &address.sin_addr);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

TEST_F(ServiceTest, TwoServersOnFreePortsServeSideBySideAndAThirdCannotTakeTheirPort) {
    Start();
    ServerProcess second;
    ASSERT_TRUE(second.StartOnAnyPort({"--port", "0", "--bind", "127.0.0.1", "duel"}));
    EXPECT_NE(second.port(), server.port());
    EXPECT_TRUE(Printed(second, "network: listening on 127.0.0.1:" + std::to_string(second.port())));
    // 127.0.0.2 is a loopback address too: the server on every address
    // answers there, the one bound to 127.0.0.1 does not.
    EXPECT_TRUE(ConnectsAt("127.0.0.2", server.port()));
    EXPECT_FALSE(ConnectsAt("127.0.0.2", second.port()));
    EXPECT_TRUE(ConnectsAt("127.0.0.1", second.port()));
    TestClient ann(server.port()), bob(second.port());
    // Each server hands out its own slots, so both players get slot 0, and the map name in each
    // welcome shows which server answered.
    EXPECT_EQ(ann.Join("ann"), 0);
    EXPECT_NE(ann.welcome().find("#arena#"), std::string::npos) << ann.welcome();
    EXPECT_EQ(bob.Join("bob"), 0);
    EXPECT_NE(bob.welcome().find("#duel#"), std::string::npos) << bob.welcome();

    ServerProcess third;
    const std::string control = third.dir() + "/control";
    // Asks for the port the first server already holds, without a bind address, so the error names
    // 0.0.0.0. The control path is given to show that a failed start leaves no socket file there.
    ASSERT_TRUE(third.Launch({"--port", std::to_string(server.port()), "--control", control, "arena"}));
    ASSERT_EQ(third.WaitExit(10000), 1);
    EXPECT_NE(::access(control.c_str(), F_OK), 0) << "control socket left behind";
    const std::string err = third.StderrText();
    EXPECT_NE(err.find("cant bind port\n"), std::string::npos) << err;
    EXPECT_NE(err.find("network: cannot listen on 0.0.0.0:" + std::to_string(server.port()) +
                       ": Address already in use\n"),
              std::string::npos)
        << err;
}

TEST_F(ServiceTest, DatagramsLeaveFromTheClientPortAndATakenUdpPortStopsTheStart) {
    Start();
    TestClient ann(server.port());
    ASSERT_EQ(ann.Join("ann"), 0);
    uint16_t from = 0;
    EXPECT_EQ(ann.NextDatagram(3000, &from), std::string("!UDPTEST!\0", 10));
    EXPECT_EQ(from, server.port());

    // Another program holds UDP on a port whose TCP side is free. Another
    // test may take that TCP port first: then the start fails for TCP, and
    // the case is tried again on another port.
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 5) << "every picked port's TCP side was taken";
        const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ASSERT_EQ(::getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const uint16_t taken = ntohs(address.sin_port);
        ServerProcess second;
        ASSERT_TRUE(second.Launch({"--port", std::to_string(taken), "arena"}));
        EXPECT_EQ(second.WaitExit(10000), 1);
        ::close(udp);
        const std::string stderrText = second.StderrText();
        if (stderrText.find("network: cannot listen on ") != std::string::npos) continue;
        EXPECT_NE(stderrText.find("network: cannot open UDP on 0.0.0.0:" + std::to_string(taken) + ": "),
                  std::string::npos)
            << stderrText;
        EXPECT_NE(stderrText.find("cant bind port\n"), std::string::npos);
        break;
    }
}

// "YYYY-MM-DDTHH:MM:SS.mmmZ " and some text.
bool Stamped(const std::string& line) {
    // A d stands for any digit, and every other character must match itself.
    const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ ";
    // The shape is 25 characters long, so a line needs at least 26: a stamp with no text after it
    // is refused.
    if (line.size() <= shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i])
            return false;
    return true;
}

TEST_F(ServiceTest, LogTimePutsTheUtcTimeBeforeEveryLineOfBothStreams) {
    Start({"--log-time"});
    // The map does not exist, so the command fails and the server keeps running, which gives the
    // second stream something to check.
    server.SendLine("/load nowhere");  // a line on standard error
    ASSERT_TRUE(server.WaitForStderr("LoadMap: cannot open"));
    server.SendLine("/who");
    Join("ann", 0);
    // Waiting for this greeting, as for the error above, makes sure both streams hold lines from
    // the running server before they are read.
    ASSERT_TRUE(server.WaitForStdout("Hello ann! clients: 1"));
    for (const auto& lines : {server.StdoutLines(), server.StderrLines()}) {
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines) EXPECT_TRUE(Stamped(line)) << line;
    }
}

}  // namespace
