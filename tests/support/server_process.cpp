#include "support/server_process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

#ifndef RTS_SERVER_BIN
// execv uses this path without a PATH search and after the chdir into dir_, so a relative path is
// resolved there.
#define RTS_SERVER_BIN "rts-server"
#endif
#ifndef RTS_GAME_DIR
#define RTS_GAME_DIR RTS_SOURCE_DIR "/game"
#endif

namespace {
constexpr int kDefaultPort = 6001;
// The exit status of a child that the system gave no network namespace.
constexpr int kNoNamespaceStatus = 125;
// Big generated maps are linked, not copied, into each working directory.
constexpr std::uintmax_t kCopyLimit = 1 << 20;

using Clock = std::chrono::steady_clock;

void CopyGameDir(const fs::path& from, const fs::path& to) {
    for (const char* sub : {"cfg", "maps"}) {
        const fs::path source = from / sub;
        fs::create_directories(to / sub);
        if (!fs::is_directory(source)) continue;
        for (const auto& entry : fs::directory_iterator(source)) {
            if (!entry.is_regular_file()) continue;
            const fs::path target = to / sub / entry.path().filename();
            // A file of exactly 1048576 bytes is still copied. The link needs an absolute target,
            // because a relative one would be resolved from the link's own folder.
            if (entry.file_size() > kCopyLimit)
                fs::create_symlink(fs::absolute(entry.path()), target);
            else
                fs::copy_file(entry.path(), target);
        }
    }
}

// The inodes of the sockets listening on the port, read from a /proc table.
std::vector<std::string> ListeningInodes(const std::string& table, int port) {
    std::vector<std::string> inodes;
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slotNumber, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slotNumber >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const size_t colon = local.rfind(':');
        if (colon == std::string::npos || state != "0A") continue;
        if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port) inodes.push_back(inode);
    }
    return inodes;
}

// In the network namespace of the process.
std::vector<std::string> ListeningSockets(pid_t pid, int port) {
    const std::string net = "/proc/" + std::to_string(pid) + "/net/";
    std::vector<std::string> inodes = ListeningInodes(net + "tcp", port);
    for (auto& inode : ListeningInodes(net + "tcp6", port)) inodes.push_back(inode);
    return inodes;
}

// A new network namespace for this process; one of a new user namespace
// where the user may not make one alone (this needs a single thread, as
// the child of a fork has).
bool EnterOwnNetwork() {
    return ::unshare(CLONE_NEWNET) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0;
}

// True when the process holds one of the sockets.
bool ProcessHoldsSocket(pid_t pid, const std::vector<std::string>& inodes) {
    std::error_code error;
    // With the error argument, a process that has already gone gives an empty loop instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        for (const auto& inode : inodes)
            if (target == "socket:[" + inode + "]") return true;
    }
    return false;
}
}  // namespace

bool PortListening(int port) { return !ListeningSockets(::getpid(), port).empty(); }

ServerProcess::ServerProcess() {
    char pattern[] = "/tmp/rts-system-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    dir_ = made ? made : "/tmp";
    CopyGameDir(RTS_GAME_DIR, dir_);
}

ServerProcess::~ServerProcess() {
    // Kill must come before the joins: the readers stop at end of file, which comes once the
    // server's pipe ends are closed.
    Kill();
    if (stdin_ >= 0) ::close(stdin_);
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
    std::error_code ignored;
    // The fallback directory is shared with other programs and must not be deleted.
    if (dir_ != "/tmp") fs::remove_all(dir_, ignored);
}

void ServerProcess::WriteFile(const std::string& relativePath, const std::string& contents) {
    const fs::path path = fs::path(dir_) / relativePath;
    fs::create_directories(path.parent_path());
    fs::remove(path);  // never write through a link into the source tree
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

void ServerProcess::WriteMap(const std::string& name, const TestMap& map) {
    WriteFile("maps/" + name + ".dat", EncodeMap(map));
}

bool ServerProcess::Launch(const std::vector<std::string>& args) { return Launch(args, false); }

bool ServerProcess::Launch(const std::vector<std::string>& args, bool ownNetwork) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return false;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        if (ownNetwork && !EnterOwnNetwork()) ::_exit(kNoNamespaceStatus);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(RTS_SERVER_BIN));
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(RTS_SERVER_BIN, argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    if (pid_ < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return false;
    }
    outReader_ = std::thread(&ServerProcess::ReadLoop, this, out[0], &out_);
    errReader_ = std::thread(&ServerProcess::ReadLoop, this, err[0], &err_);
    return true;
}

bool ServerProcess::Start(const std::vector<std::string>& args, int timeoutMs) {
    std::vector<std::string> withPort = {"--port", "0"};
    withPort.insert(withPort.end(), args.begin(), args.end());
    return Launch(withPort, false) && WaitForListening(timeoutMs, false);
}

bool ServerProcess::StartOnAnyPort(const std::vector<std::string>& args, int timeoutMs) {
    return Launch(args, false) && WaitForListening(timeoutMs, true);
}

bool ServerProcess::WaitForListening(int timeoutMs, bool moveCursor) {
    const size_t cursor = out_.cursor;  // only this thread moves it
    std::string line;
    const bool listening = WaitFor(out_, "network: listening on ", timeoutMs, &line);
    if (!moveCursor) {
        std::lock_guard<std::mutex> lock(mutex_);
        out_.cursor = cursor;
    }
    if (!listening) return false;
    port_ = static_cast<uint16_t>(std::strtol(line.c_str() + line.rfind(':') + 1, nullptr, 10));
    return port_ != 0;
}

bool ServerProcess::StartInOwnNetwork(const std::vector<std::string>& args, int timeoutMs) {
    if (!Launch(args, true)) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (ProcessHoldsSocket(pid_, ListeningSockets(pid_, kDefaultPort))) {
            port_ = kDefaultPort;
            return true;
        }
        if (!Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool ServerProcess::NetworkNamespaceRefused() { return !Running() && status_ == kNoNamespaceStatus; }

void ServerProcess::Signal(int number) {
    // The system can reuse the id of a reaped process, so nothing is sent once Running is false.
    if (Running()) ::kill(pid_, number);
}

void ServerProcess::ReadLoop(int fd, Stream* stream) {
    char chunk[4096];
    for (;;) {
        // The read blocks without the lock, so WaitFor and the text getters can work while the
        // server is silent.
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        stream->text.append(chunk, static_cast<size_t>(n));
        changed_.notify_all();
    }
    ::close(fd);
}

// Scans finished lines from the cursor, and again when a reader adds output to either stream. In
// "a\nb\n" a search for "b" passes "a" and sets the cursor to 4, so the passed line is used up
// too. A failed wait leaves the cursor where it was.
bool ServerProcess::WaitFor(Stream& stream, const std::string& text, int timeoutMs, std::string* line) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        size_t start = stream.cursor;
        while (start < stream.text.size()) {
            const size_t end = stream.text.find('\n', start);
            if (end == std::string::npos) break;
            const std::string candidate = stream.text.substr(start, end - start);
            if (candidate.find(text) != std::string::npos) {
                stream.cursor = end + 1;
                if (line) *line = candidate;
                return true;
            }
            start = end + 1;
        }
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
}

bool ServerProcess::WaitForStdout(const std::string& text, int timeoutMs, std::string* line) {
    return WaitFor(out_, text, timeoutMs, line);
}

bool ServerProcess::WaitForStderr(const std::string& text, int timeoutMs, std::string* line) {
    return WaitFor(err_, text, timeoutMs, line);
}

namespace {
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}
}  // namespace

std::vector<std::string> ServerProcess::StdoutLines() { return SplitLines(StdoutText()); }
std::vector<std::string> ServerProcess::StderrLines() { return SplitLines(StderrText()); }

std::string ServerProcess::StdoutText() {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_.text;
}

std::string ServerProcess::StderrText() {
    std::lock_guard<std::mutex> lock(mutex_);
    return err_.text;
}

void ServerProcess::SendRaw(const std::string& bytes) {
    if (stdin_ < 0) return;
    // Writing to a server that has ended would otherwise raise SIGPIPE and kill the test program.
    // The setting is process-wide, so it is put back afterwards.
    const sighandler_t previous = ::signal(SIGPIPE, SIG_IGN);
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(stdin_, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::signal(SIGPIPE, previous);
}

void ServerProcess::SendLine(const std::string& line) { SendRaw(line + "\n"); }

void ServerProcess::CloseStdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
}

bool ServerProcess::Running() {
    // A child can be reaped only once, so a stored status must stop further waitpid calls.
    if (pid_ <= 0 || status_) return false;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        // Exit code 3 gives 3; death by SIGTERM, signal 15, gives 143.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return false;
    }
    return true;
}

std::optional<int> ServerProcess::WaitExit(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Joining the readers lets the last output arrive, so the text getters are complete once a
    // status is returned.
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
    return status_;
}

void ServerProcess::Kill() {
    if (!Running()) return;
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    status_ = 128 + SIGKILL;
}

long ServerProcess::CpuTicks() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold spaces or ')', so fields are counted from the last
    // one. What follows ") " is field 3, hence the start of i; fields 14 and 15 are user and
    // system time.
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return 0;
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}
