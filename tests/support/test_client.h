#pragma once
// A game client for system tests: one TCP connection to the server on
// 127.0.0.1 and the port it took, and, when asked, one UDP port of its own that receives the
// probe and the world updates. Plain POSIX sockets with deadlines, so a
// test never hangs on a server that stays silent.

#include <cstdint>
#include <optional>
#include <string>

class TestClient {
public:
    // A client of the server listening on this TCP port.
    explicit TestClient(uint16_t port) : port_(port) {}
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Connects to the server's TCP port, retrying until the deadline.
    bool Connect(int timeoutMs = 3000);
    // Sends the text and its NUL and returns at once. Texts sent one after
    // another may reach the server in one receive, which it splits and
    // handles in order; a test that needs a text handled before it goes on
    // waits for what the text brings about (a reply, a log line, a status).
    bool Send(const std::string& text);
    // Sends exactly these bytes, without NUL.
    bool SendBytes(const std::string& bytes);

    // The next text from the server without its NUL. A text starting with
    // "12345#" carries no NUL and ends at its third '#'.
    std::optional<std::string> Next(int timeoutMs = 3000);
    // Skips texts until one starts with the prefix.
    std::optional<std::string> WaitForPrefix(const std::string& prefix, int timeoutMs = 3000);
    // True when the server closes the connection before the deadline
    // (texts still arriving before the close are discarded).
    bool WaitClosed(int timeoutMs = 3000);
    // True when nothing at all arrives within the time.
    bool QuietFor(int ms);

    // Binds a UDP socket on 127.0.0.1 and returns its port.
    uint16_t OpenUdp();
    // One whole datagram, bytes as received (NUL included); `fromPort`
    // gets the port it came from.
    std::optional<std::string> NextDatagram(int timeoutMs = 3000, uint16_t* fromPort = nullptr);
    // Skips datagrams until one starts with the prefix.
    std::optional<std::string> WaitForDatagram(const std::string& prefix, int timeoutMs = 3000);

    // Connects, opens UDP, sends "1000#<udpport>#x#<name>" and waits for the
    // welcome. Returns the slot it names, or -1.
    int Join(const std::string& name, int timeoutMs = 3000);
    // Asks for the user list on this connection and waits for the answer.
    // The server reads the request only once it has finished admitting the
    // client, which it does after sending the welcome; from then on its
    // other threads (console, signals, status) count the client too.
    bool WaitAdmitted(int timeoutMs = 3000);
    const std::string& welcome() const { return welcome_; }
    uint16_t udpPort() const { return udpPort_; }

    void Close();

private:
    // Cuts one text off the front of buffer_ when a whole one is there.
    std::optional<std::string> TakeFramed();
    // Reads what is available within the time; false on close or error.
    bool Fill(int timeoutMs);

    uint16_t port_;
    int tcp_ = -1;
    int udp_ = -1;
    uint16_t udpPort_ = 0;
    bool closed_ = false;
    std::string buffer_;
    std::string welcome_;
    int slot_ = -1;  // the slot the welcome named
};
