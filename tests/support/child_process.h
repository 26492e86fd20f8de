#pragma once
// Another program of the build (a game client) as a child process for
// system tests: its standard output is collected, and it is killed by
// process id if it outlives the test's deadline.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with the arguments in the working directory `dir`;
    // standard error stays the test's own.
    bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& dir);
    // Reads standard output until the child closes it or the time is up,
    // then waits for its exit. The exit status, or nothing when the child
    // had to be killed.
    std::optional<int> Finish(int timeoutMs);
    const std::string& output() const { return output_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string output_;
};

// Full path of a program built beside the server.
std::string BuiltProgram(const std::string& name);
