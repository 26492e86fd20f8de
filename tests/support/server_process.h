#pragma once
// The real rts-server as a child process for system tests: its own
// temporary working directory (a copy of the bundled cfg/ and maps/), pipes
// on standard input, output and error, and a hard stop by process id.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_map.h"

// True when some socket of this process's network namespace listens on the
// TCP port of 127.0.0.1 or any address.
bool PortListening(int port);

class ServerProcess {
public:
    ServerProcess();   // creates the working directory
    ~ServerProcess();  // kills the server if it still runs, removes the directory
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& dir() const { return dir_; }
    // Writes a file below the working directory (before or after Start).
    void WriteFile(const std::string& relativePath, const std::string& contents);
    void WriteMap(const std::string& name, const TestMap& map);

    // Starts the server with "--port 0" before these arguments, so servers
    // of tests that run side by side never share a port, and waits for its
    // line "network: listening on ADDR:PORT"; port() is then the port it
    // took. The line is found without moving the cursor of WaitForStdout,
    // so a test still waits for every line of the start. False when it
    // ended or did not listen in time.
    bool Start(const std::vector<std::string>& args = {"arena"}, int timeoutMs = 10000);
    // Starts it without waiting for the port (for start-up failures).
    bool Launch(const std::vector<std::string>& args);
    // Starts it with exactly these arguments (usually with "--port 0") and
    // waits for its listening line, the cursor moved past it.
    bool StartOnAnyPort(const std::vector<std::string>& args, int timeoutMs = 10000);
    // Starts it with exactly these arguments in a network namespace of its
    // own, where nothing else can hold the default port, and waits until it
    // listens on TCP 6001 there on a socket of its own (read from /proc, so
    // no connection is made; no client of the test can reach it). False
    // when it ended or did not listen in time; NetworkNamespaceRefused()
    // then tells whether the system gave it no namespace.
    bool StartInOwnNetwork(const std::vector<std::string>& args, int timeoutMs = 10000);
    bool NetworkNamespaceRefused();
    uint16_t port() const { return port_; }
    // Sends a signal to the server process.
    void Signal(int number);

    // Waits for a line containing the text; the search starts after the
    // last line matched on that stream, so repeated lines are counted.
    bool WaitForStdout(const std::string& text, int timeoutMs = 3000, std::string* line = nullptr);
    bool WaitForStderr(const std::string& text, int timeoutMs = 3000, std::string* line = nullptr);
    std::vector<std::string> StdoutLines();
    std::vector<std::string> StderrLines();
    // Everything written on the stream so far, as bytes.
    std::string StdoutText();
    std::string StderrText();

    void SendLine(const std::string& line);  // appends "\n"
    void SendRaw(const std::string& bytes);
    void CloseStdin();

    // The exit status once the process ended (128 + signal when killed).
    std::optional<int> WaitExit(int timeoutMs = 5000);
    bool Running();
    pid_t pid() const { return pid_; }
    // User plus system processor time of the server so far, in clock ticks
    // (to show that it waits instead of spinning).
    long CpuTicks() const;

private:
    struct Stream {
        std::string text;
        size_t cursor = 0;  // offset after the last matched line
    };
    bool WaitFor(Stream& stream, const std::string& text, int timeoutMs, std::string* line);
    bool Launch(const std::vector<std::string>& args, bool ownNetwork);
    bool WaitForListening(int timeoutMs, bool moveCursor);
    void ReadLoop(int fd, Stream* stream);
    void Kill();

    std::string dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;  // known once it listens
    int stdin_ = -1;
    std::optional<int> status_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Stream out_, err_;
    std::thread outReader_, errReader_;
};
