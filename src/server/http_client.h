#pragma once
// Plain HTTP/1.1 to a local port (the fleet sidecar on 127.0.0.1): one
// request per connection, every wait bounded, so a sidecar that is not up
// or does not answer costs the caller at most its timeout.

#include <cstdint>
#include <string>

struct HttpResult {
    int status = 0;     // the HTTP status; 0 when no answer came
    std::string body;   // decoded (chunked or sized)
    std::string error;  // why there is no answer, e.g. "Connection refused"
};

// `method` `path` with a JSON body (empty for none) to 127.0.0.1:port.
HttpResult HttpCall(uint16_t port, const char* method, const char* path, const std::string& body,
                    int timeoutMs);

// Reads an answer as it arrives: the head, then the body bytes, chunked or
// not. Used for the whole answer of a call and for a streaming one.
class HttpAnswerReader {
public:
    // Feeds received bytes; appends the body bytes decoded so far to `body`.
    // False when the answer is malformed.
    bool Feed(const char* bytes, size_t length, std::string& body);
    bool headRead() const { return headDone_; }
    int status() const { return status_; }
    // The whole body has arrived (by its length or its last chunk).
    bool complete() const { return complete_; }
    // The body runs until the connection closes.
    bool endsAtClose() const { return headDone_ && !chunked_ && contentLength_ < 0; }

private:
    bool ReadHead();
    bool ReadChunks(std::string& body);

    std::string buffer_;
    bool headDone_ = false;
    int status_ = 0;
    bool chunked_ = false;
    long long contentLength_ = -1;
    long long bodyLeft_ = 0;    // sized body still to come
    long long chunkLeft_ = -1;  // -1: a chunk size line is next
    bool complete_ = false;
};

// A streaming GET (the GameServer watch): opened once, then read whenever
// its descriptor is readable.
class HttpStream {
public:
    HttpStream() = default;
    ~HttpStream() { Close(); }
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // Connects and sends the request; the answer is read by Read.
    bool Open(uint16_t port, const char* path, int timeoutMs, std::string& error);
    // Reads what is there without waiting; appends body bytes. False when
    // the stream ended, failed or answered other than 200 (then closed).
    bool Read(std::string& body, std::string& error);
    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void Close();

private:
    int fd_ = -1;
    HttpAnswerReader reader_;
};
