// rts-client against the real server, played through a terminal: the
// client runs in a detached tmux session that the test types into and
// reads back. It draws the map named in the welcome, a build puts a unit
// on the start cell, and a move order walks that unit to the cursor.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/server_process.h"
#include "support/test_client.h"

namespace {

// A tmux server of the test's own (its socket in the server's directory).
class Terminal {
public:
    explicit Terminal(std::string socket) : socket_(std::move(socket)) {}
    ~Terminal() { Run("kill-server"); }

    bool Run(const std::string& arguments, std::string* output = nullptr) {
        const std::string command = "TERM=xterm tmux -S '" + socket_ + "' " + arguments + " 2>/dev/null";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return false;
        char chunk[4096];
        size_t n = 0;
        std::string text;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
        if (output) *output = text;
        return ::pclose(pipe) == 0;
    }
    std::vector<std::string> Screen() {
        std::string text;
        Run("capture-pane -p", &text);
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Reads the screen until `seen` holds, within the time.
    bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& seen, int timeoutMs,
                 std::vector<std::string>* last = nullptr) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto lines = Screen();
            if (last) *last = lines;
            if (seen(lines)) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

private:
    std::string socket_;
};

// The character drawn for map cell (x, y): the map starts on the second line.
char CellOnScreen(const std::vector<std::string>& lines, int x, int y) {
    const size_t row = static_cast<size_t>(y) + 1;
    return row < lines.size() && static_cast<size_t>(x) < lines[row].size()
               ? lines[row][static_cast<size_t>(x)]
               : 0;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

TEST(ClientSystem, DrawsTheMapAndABuiltUnitThatWalksWhereItIsSent) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({"duel"}));
    Terminal terminal(server.dir() + "/tmux.sock");
    ASSERT_TRUE(terminal.Run("-V")) << "tmux is missing (scripts/setup.sh installs it)";
    ASSERT_TRUE(terminal.Run("new-session -d -x 100 -y 36 -c '" + server.dir() + "' '" +
                             BuiltProgram("rts-client") + " --port " + std::to_string(server.port()) +
                             " --name Ann --maps maps'"));

    // The duel map, its first rows as the text source has them; slot 0
    // starts at (3, 5), where the cursor waits.
    std::vector<std::string> screen;
    ASSERT_TRUE(terminal.WaitFor(
        [](const auto& lines) {
            return lines.size() > 7 && lines[0].find("slot 0  map duel  lobby") != std::string::npos &&
                   lines[1].compare(0, 32, "...............#................") == 0 &&
                   lines[6].compare(0, 8, "...A..$$") != 0 && lines[6].compare(0, 8, "......$$") == 0;
        },
        5000, &screen))
        << Joined(screen);

    // Building is free in the lobby: type 1 appears on the start cell.
    ASSERT_TRUE(terminal.Run("send-keys 1"));
    ASSERT_TRUE(
        terminal.WaitFor([](const auto& lines) { return CellOnScreen(lines, 3, 5) == '1'; }, 5000, &screen))
        << Joined(screen);

    // Select it, put the cursor three cells to the right and order the move.
    ASSERT_TRUE(terminal.Run("send-keys Space l l l m"));
    ASSERT_TRUE(terminal.WaitFor(
        [](const auto& lines) {
            return CellOnScreen(lines, 6, 5) == '1' && CellOnScreen(lines, 3, 5) == '.';
        },
        5000, &screen))
        << Joined(screen);
    EXPECT_NE(Joined(screen).find("unit 0 at 6,5"), std::string::npos) << Joined(screen);

    ASSERT_TRUE(terminal.Run("send-keys q"));
    EXPECT_TRUE(server.WaitForStdout("dropped", 5000));
}

TEST(ClientSystem, ASpectatorSeesAPlayersUnitsAndItsKeysPlayNoPart) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({"duel"}));
    TestClient ann(server.port());
    ASSERT_EQ(ann.Join("Ann"), 0);
    ASSERT_TRUE(ann.WaitAdmitted());
    ASSERT_TRUE(ann.Send("99#0#1"));
    ASSERT_TRUE(ann.WaitForPrefix("99#").has_value());
    Terminal terminal(server.dir() + "/tmux.sock");
    ASSERT_TRUE(terminal.Run("-V")) << "tmux is missing (scripts/setup.sh installs it)";
    ASSERT_TRUE(terminal.Run("new-session -d -x 100 -y 36 -c '" + server.dir() + "' '" +
                             BuiltProgram("rts-client") + " --port " + std::to_string(server.port()) +
                             " --name Eve --maps maps --spectate'"));

    // Ann's unit from the snapshot, on her start cell.
    std::vector<std::string> screen;
    ASSERT_TRUE(terminal.WaitFor(
        [](const auto& lines) {
            return !lines.empty() && lines[0].find("spectator  map duel") != std::string::npos &&
                   CellOnScreen(lines, 3, 5) == '1';
        },
        5000, &screen))
        << Joined(screen);
    // Build and ready keys send nothing a player's would.
    ASSERT_TRUE(terminal.Run("send-keys 2 r"));
    ASSERT_TRUE(terminal.WaitFor(
        [](const auto& lines) {
            for (const auto& line : lines)
                if (line.find("a spectator watches") != std::string::npos) return true;
            return false;
        },
        5000, &screen))
        << Joined(screen);
    for (auto text = ann.Next(500); text; text = ann.Next(500)) EXPECT_EQ(text->rfind("M#", 0), 0u) << *text;
    ASSERT_TRUE(terminal.Run("send-keys q"));
    EXPECT_TRUE(server.WaitForStdout("Spectator Eve left", 5000));
}

}  // namespace
