#include "net/dead_peer_bound.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>

namespace {
std::atomic<int> peerTimeoutS{DEFAULT_PEER_TIMEOUT_S};

bool SetInt(int fd, int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}
}  // namespace

void SetPeerTimeout(int seconds) {
    if (seconds < 1) seconds = 1;
    if (seconds > MAX_PEER_TIMEOUT_S) seconds = MAX_PEER_TIMEOUT_S;
    peerTimeoutS.store(seconds, std::memory_order_relaxed);
}

int PeerTimeoutSeconds() { return peerTimeoutS.load(std::memory_order_relaxed); }

bool BoundDeadPeer(int fd) {
    const int bound = PeerTimeoutSeconds();
    const int idle = bound / 2 > 0 ? bound / 2 : 1;
    const int interval = bound / 4 > 0 ? bound / 4 : 1;
    bool ok = SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    ok = SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, idle) && ok;
    ok = SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, interval) && ok;
    ok = SetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, 2) && ok;
    ok = SetInt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, bound * 1000) && ok;
    return ok;
}
