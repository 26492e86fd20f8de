#pragma once
// One client's link to the server: a TCP connection that carries the
// client's texts and most of the server's, and a UDP socket of its own that
// receives the probe and, once confirmed, the world updates.
//
// The server reads each receive as exactly one text, so texts queued here
// go out one at a time with a pause between them.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "client_core/framing.h"

namespace client {

enum class Channel { TcpIn, UdpIn, TcpOut };
const char* ChannelName(Channel channel);

struct Incoming {
    Channel channel;
    std::string text;
};

// Milliseconds of a steady clock since the first call.
int64_t NowMs();

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Resolves the host, connects by TCP (giving up after the time) and
    // binds the UDP socket on a port the system picks. False with a reason.
    bool Open(const std::string& host, uint16_t port, int timeoutMs, std::string& error);
    void Close();
    bool open() const { return tcp_ >= 0 && !closed_; }
    uint16_t udpPort() const { return udpPort_; }
    int tcpFd() const { return tcp_; }
    int udpFd() const { return udp_; }

    // Smallest pause between two texts sent.
    void SetSendGap(int ms) { sendGapMs_ = ms; }
    // Queues a text (without NUL); Pump sends it in turn.
    void Queue(std::string text);
    size_t queued() const { return queue_.size(); }
    // Sends the next queued text when the pause has passed, then reads what
    // has arrived on both sockets without waiting. False once the server
    // closed the connection.
    bool Pump(std::vector<Incoming>& out);
    // Sends the text with its NUL as one datagram from the UDP socket to the
    // server's game port (the TCP connection's address); false when it
    // could not be sent.
    bool SendDatagram(const std::string& text);
    // Milliseconds until Pump has a text to send, or -1 when none is queued.
    int MsUntilNextSend() const;

    // Called for every text received or sent, in order.
    std::function<void(Channel, const std::string&)> observer;

private:
    void Notify(Channel channel, const std::string& text);

    int tcp_ = -1;
    int udp_ = -1;
    uint16_t udpPort_ = 0;
    bool closed_ = false;
    TcpFramer framer_;
    std::deque<std::string> queue_;
    int sendGapMs_ = 100;
    int64_t lastSendMs_ = -1000000;
    std::vector<char> datagram_;
};

}  // namespace client
