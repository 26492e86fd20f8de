/*
 * Runs a program as a child process and gathers its standard output through a pipe. Start forks
 * and keeps the process id and the read end; Finish, called after it, drains the pipe, reaps the
 * child and forgets the id. The destructor therefore kills and reaps only a child that Finish has
 * not dealt with.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir) {
    int out[2];
    // Both ends close on exec, but the copy dup2 makes as descriptor 1 does not carry the flag and
    // stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        // A failed chdir or execv shows up in Finish as exit status 126 or 127.
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    stdout_ = out[0];
    return pid_ > 0;
}

std::optional<int> ChildProcess::Finish(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool closed = false;
    while (!closed && Clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{stdout_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the loop's deadline check.
        if (::poll(&p, 1, static_cast<int>(left > 0 ? left : 0)) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
        if (n <= 0)
            closed = true;
        else
            output_.append(chunk, static_cast<size_t>(n));
    }
    // Killed before waitpid, which would otherwise wait for a child still running.
    if (!closed) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (!closed || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

std::string BuiltProgram(const std::string& name) {
    const std::string server = RTS_SERVER_BIN;
    // Keeps the directory with its slash: /b/server and client give /b/client. Without a slash,
    // npos + 1 is 0 and the bare name remains.
    return server.substr(0, server.rfind('/') + 1) + name;
}
