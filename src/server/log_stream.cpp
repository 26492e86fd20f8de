#include "server/log_stream.h"

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
// The stream lock of the FILE serialises calls into WriteLog for one
// stream; the flag is atomic only because that lock is invisible to the
// thread checker.
struct LogSink {
    int fd;
    std::atomic<bool> atLineStart{true};
};
LogSink outSink{1};
LogSink errSink{2};
bool stampTime = false;
thread_local OutputCapture* capture = nullptr;
thread_local bool captureOnly = false;

void WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        // Any other failure drops the rest; WriteLog still reports the full size to the stream.
        if (n <= 0) return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void WriteStamp(int fd) {
    timeval now;
    ::gettimeofday(&now, nullptr);
    tm utc;
    ::gmtime_r(&now.tv_sec, &utc);
    char stamp[40];
    const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    const int more =
        std::snprintf(stamp + length, sizeof stamp - length, ".%03dZ ", static_cast<int>(now.tv_usec / 1000));
    WriteAll(fd, stamp, length + static_cast<size_t>(more));
}

void Capture(const char* data, size_t length) {
    if (!capture) return;
    // One byte stays reserved for the terminator: with 8190 bytes held, room is 1, so a 5-byte
    // write adds one byte and sets overflow.
    const size_t room = sizeof capture->text - 1 - capture->length;
    if (length > room) {
        length = room;
        capture->overflow = true;
    }
    std::memcpy(capture->text + capture->length, data, length);
    capture->length += length;
    capture->text[capture->length] = '\0';
}

ssize_t WriteLog(void* cookie, const char* data, size_t size) {
    LogSink& sink = *static_cast<LogSink*>(cookie);
    Capture(data, size);
    if (capture && captureOnly) return static_cast<ssize_t>(size);
    if (!stampTime) {
        WriteAll(sink.fd, data, size);
        return static_cast<ssize_t>(size);
    }
    size_t done = 0;
    while (done < size) {
        if (sink.atLineStart.load(std::memory_order_relaxed)) WriteStamp(sink.fd);
        const char* newline = static_cast<const char*>(std::memchr(data + done, '\n', size - done));
        const size_t end = newline ? static_cast<size_t>(newline - data) + 1 : size;
        WriteAll(sink.fd, data + done, end - done);
        sink.atLineStart.store(newline != nullptr, std::memory_order_relaxed);
        done = end;
    }
    return static_cast<ssize_t>(size);
}

FILE* OpenLogStream(LogSink& sink) {
    cookie_io_functions_t functions{};
    functions.write = WriteLog;
    FILE* stream = ::fopencookie(&sink, "w", functions);
    if (stream) std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
    return stream;
}
}  // namespace

void InstallLogStreams(bool withTime) {
    stampTime = withTime;
    // Text still buffered in the old streams must come out before the new ones write to the same
    // descriptors.
    std::fflush(stdout);
    std::fflush(stderr);
    FILE* out = OpenLogStream(outSink);
    FILE* err = OpenLogStream(errSink);
    // The C library lets a program replace its standard streams.
    if (out) stdout = out;
    if (err) stderr = err;
}

void BeginOutputCapture(OutputCapture* to, bool keepFromLog) {
    captureOnly = keepFromLog;
    to->length = 0;
    to->overflow = false;
    to->text[0] = '\0';
    capture = to;
}

void EndOutputCapture() {
    // An unfinished last line is still in the stream buffer, so it must be flushed before the
    // pointer is cleared or the copy would miss it.
    std::fflush(stdout);
    std::fflush(stderr);
    capture = nullptr;
}
