// Names and chat from hostile peers against the real server: the operator's
// outputs (log, /who, /status, control answers) show control bytes escaped
// and never as lines of their own, while the clients receive them as sent.

#include <unistd.h>

#include <string>
#include <vector>

#include "server/service_fixture.h"
#include "support/service_clients.h"

namespace {

class HostileTextTest : public ServiceTest {
protected:
    void StartWithControl(std::vector<std::string> extra = {}) {
        path = server.dir() + "/control";
        extra.insert(extra.end(), {"--control", path});
        Start(extra);
        ASSERT_TRUE(control.Connect(path));
    }
    size_t Lines(const std::string& text) {
        size_t n = 0;
        for (char c : text) n += c == '\n';
        return n;
    }
    std::string path;
    ControlClient control;
};

// Each name as sent in the hello and as the log shows it.
const struct {
    std::string sent;
    std::string shown;
} NAMES[] = {
    {"a\nmatch ended: no winner", "a\\x0amatch ended: no winner"},
    {"tab\there", "tab\\x09here"},
    {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
    {"cr\rover", "cr\\x0dover"},
    {"\n\nblank", "\\x0a\\x0ablank"},
    {"back\\slash\x7f", "back\\\\slash\\x7f"},
    {"c1\xc2\x9b"
     "31m bad\xff",
     "c1\\xc2\\x9b31m bad\\xff"},
    {"Zo\xc3\xab", "Zo\xc3\xab"},  // valid UTF-8 stays
};

TEST_F(HostileTextTest, NamesAndChatNeverWriteLinesOfTheirOwn) {
    StartWithControl();
    int slot = 0;
    for (const auto& name : NAMES) {
        TestClient& client = Join(name.sent, slot);
        EXPECT_TRUE(server.WaitForStdout("Hello " + name.shown + "! clients: ")) << name.shown;
        EXPECT_TRUE(client.Send("1#" + std::to_string(slot) + "#" + std::to_string(slot) + "#x\n\ny\x1b[0m"));
        EXPECT_TRUE(server.WaitForStdout(name.shown + ": x\\x0a\\x0ay\\x1b[0m")) << name.shown;
        ++slot;
    }
    // Clients see the name as it was sent.
    const auto chat = clients[0]->WaitForPrefix("1#0#0#" + NAMES[7].sent + "#");
    ASSERT_TRUE(chat.has_value());
    EXPECT_EQ(*chat, "1#0#0#" + NAMES[7].sent + "#x\n\ny\x1b[0m");

    const auto who = control.Command("/who");
    ASSERT_TRUE(who.has_value());
    EXPECT_EQ(Lines(*who), std::size(NAMES)) << *who;
    const auto status = control.Command("/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(Lines(*status), 1 + std::size(NAMES)) << *status;
    for (const auto& name : NAMES) {
        EXPECT_NE(who->find("Name: " + name.shown + " Host: "), std::string::npos) << *who;
        EXPECT_NE(status->find(" name " + name.shown + " address "), std::string::npos) << *status;
    }
    // The next answer is its own, not the rest of an earlier one.
    EXPECT_EQ(control.Command("/udp")->rfind("client 0 udp ", 0), 0u);

    // No byte of the log but the line ends is a control byte.
    clients[1]->Close();
    ASSERT_TRUE(server.WaitForStdout("client disconnected: slot 1 "));
    for (char c : server.StdoutText())
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
    for (const std::string& line : server.StdoutLines()) EXPECT_NE(line.rfind("match ended", 0), 0u) << line;
}

// A line holding NUL bytes runs nothing: neither the text after them nor,
// as an empty line does, the previous command.
TEST_F(HostileTextTest, NulLedLinesRunNothing) {
    StartWithControl();
    TestClient& ann = Join("ann", 0);
    EXPECT_EQ(control.Command("/say hi"), "");
    EXPECT_EQ(ann.WaitForPrefix("1#0#0#CONSOLE#"), "1#0#0#CONSOLE#hi");
    EXPECT_EQ(control.Command(std::string("\0\0/quit", 7)), "");
    server.SendRaw(std::string("\0/quit\n\0\n", 9));
    server.SendLine("/say there");
    EXPECT_EQ(ann.WaitForPrefix("1#0#0#CONSOLE#"), "1#0#0#CONSOLE#there");  // no "hi" again, no stop
    EXPECT_TRUE(server.Running());
}

// Idle control connections are closed after the idle time, and more of
// them than the channel holds push out the quietest: never a lockout.
TEST_F(HostileTextTest, IdleControlConnectionsCannotLockTheOperatorOut) {
    StartWithControl({"--control-idle", "1"});
    std::vector<std::unique_ptr<ControlClient>> squatters;
    for (int i = 0; i < 20; ++i) {
        squatters.push_back(std::make_unique<ControlClient>());
        ASSERT_TRUE(squatters.back()->Connect(path));
    }
    ControlClient operatorConnection;
    ASSERT_TRUE(operatorConnection.Connect(path));
    const auto status = operatorConnection.Command("/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->rfind("status: phase lobby ", 0), 0u) << *status;
    // The first connection, silent since, is gone after the idle time.
    ::usleep(1500 * 1000);
    EXPECT_FALSE(control.Command("/status", 1000).has_value());
    ControlClient later;
    ASSERT_TRUE(later.Connect(path));
    EXPECT_EQ(later.Command("/bogus"), "unknown command: /bogus\n");
}

TEST_F(HostileTextTest, QuietControlKeepsAnswersOutOfTheLog) {
    StartWithControl({"--control-quiet"});
    const auto udp = control.Command("/udp");
    ASSERT_TRUE(udp.has_value());
    EXPECT_EQ(Lines(*udp), 8u);
    EXPECT_TRUE(server.WaitForStdout("control: /udp"));
    server.SendLine("/status");  // the console still logs what it prints
    EXPECT_TRUE(server.WaitForStdout("status: phase lobby"));
    EXPECT_FALSE(Printed(server, "client 0 udp"));
}

}  // namespace
