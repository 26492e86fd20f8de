#include "net/delivery.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "net/protocol.h"
#include "net/tcp_socket.h"
#include "net/udp_socket.h"
#include "world/clock.h"
#include "world/locks.h"
#include "world/server_counters.h"
#include "world/server_thread.h"
#include "world/thread_name.h"

namespace {

struct QueuedText {
    uint16_t length;
    uint8_t flags;
    bool datagram;
    uint32_t queuedAt;
};

struct SlotQueue {
    bool open;
    bool overflowed;  // over its cap: refuses texts until the client is dropped
    bool reported;    // TakeOverflowedSlot has named it
    bool broken;      // a send failed: the connection is gone, texts are discarded
    bool blocked;     // the kernel buffer is full: wait until it is writable
    int socket;       // the connection, while open
    SocketAddress udpTo;
    QueuedText texts[QUEUE_TEXTS];  // ring: `count` texts from `first`
    int first;
    int count;
    char bytes[QUEUE_BYTES];  // ring: `byteCount` bytes from `byteFirst`
    int byteFirst;
    int byteCount;
    int sentOfFirst;  // bytes of the first text already on the wire
    int updates;      // TEXT_UPDATE texts queued
    bool pausing;
    uint32_t pauseEnd;
};

SlotQueue queues[QUEUE_COUNT];

std::mutex& QueueLock(int slot) {
    static std::mutex locks[QUEUE_COUNT];
    return locks[slot];
}

// Guards the UDP socket and the one packet every datagram is sent in.
std::mutex& DatagramLock() {
    static std::mutex lock;
    return lock;
}
int deliveryUdp = -1;        // DatagramLock
char packet[TEXT_CAPACITY];  // DatagramLock

// One pass at a time (the thread, or a test driving passes itself).
std::mutex& PassLock() {
    static std::mutex lock;
    return lock;
}
// TCP texts gathered for one send; used under PassLock only.
char staging[64 * 1024];

// ---- The delivery thread ---------------------------------------------------
std::mutex& ThreadLock() {
    static std::mutex lock;
    return lock;
}
int starts = 0;       // ThreadLock
ServerThread thread;  // ThreadLock
std::atomic<bool> stopping{false};
std::atomic<bool> wakePending{false};
// The wake-up pipe, made with the first start and kept for the life of the
// process, so a thread that queues never writes to a closed descriptor.
int wakeRead = -1;  // ThreadLock until the thread runs
std::atomic<int> wakeWrite{-1};

void Wake() {
    const int fd = wakeWrite.load();
    if (fd < 0 || wakePending.exchange(true)) return;
    const char byte = 1;
    (void)!::write(fd, &byte, 1);  // a full pipe wakes the thread just as well
}

// ---- Rings (the caller holds the slot's lock) -------------------------------
void Empty(SlotQueue& q) {
    q.first = q.count = 0;
    q.byteFirst = q.byteCount = 0;
    q.sentOfFirst = 0;
    q.updates = 0;
    q.pausing = false;
    q.blocked = false;
}

// Copies `length` bytes of the byte ring starting `offset` bytes after its
// first byte.
void CopyOut(const SlotQueue& q, int offset, int length, char* out) {
    const int start = (q.byteFirst + offset) % QUEUE_BYTES;
    const int head = length < QUEUE_BYTES - start ? length : QUEUE_BYTES - start;
    std::memcpy(out, q.bytes + start, head);
    std::memcpy(out + head, q.bytes, length - head);
}

bool Push(int slot, const char* bytes, int length, uint8_t flags, bool datagram) {
    if (!IsQueueIndex(slot) || length <= 0 || length > TEXT_CAPACITY) return false;
    SlotQueue& q = queues[slot];
    {
        LockGuard guard(QueueLock(slot));
        if (!q.open || q.overflowed || q.broken) return false;
        if (q.count == QUEUE_TEXTS || q.byteCount + length > QUEUE_BYTES) {
            // The client does not read: it loses its slot like a closed
            // connection, and its texts are gone at once.
            q.overflowed = true;
            Empty(q);
            return false;
        }
        const int end = (q.byteFirst + q.byteCount) % QUEUE_BYTES;
        const int head = length < QUEUE_BYTES - end ? length : QUEUE_BYTES - end;
        std::memcpy(q.bytes + end, bytes, head);
        std::memcpy(q.bytes, bytes + head, length - head);
        q.byteCount += length;
        QueuedText& text = q.texts[(q.first + q.count) % QUEUE_TEXTS];
        text.length = static_cast<uint16_t>(length);
        text.flags = flags;
        text.datagram = datagram;
        text.queuedAt = DeliveryNowMs();
        q.count += 1;
        if (flags & TEXT_UPDATE) q.updates += 1;
    }
    Wake();
    return true;
}

// Removes the first text, which has left; starts the pause when it came
// from a broadcast.
void PopFirst(SlotQueue& q, uint32_t now) {
    const QueuedText& text = q.texts[q.first];
    CountSent(text.datagram ? CHANNEL_UDP : CHANNEL_TCP, static_cast<uint64_t>(text.length));
    q.byteFirst = (q.byteFirst + text.length) % QUEUE_BYTES;
    q.byteCount -= text.length;
    if (text.flags & TEXT_UPDATE) q.updates -= 1;
    if (text.flags & TEXT_BROADCAST) {
        q.pausing = true;
        q.pauseEnd = now + BROADCAST_PAUSE_MS;
    }
    q.first = (q.first + 1) % QUEUE_TEXTS;
    q.count -= 1;
    q.sentOfFirst = 0;
}

void SendDatagram(const SlotQueue& q, const QueuedText& text) {
    LockGuard datagram(DatagramLock());
    if (deliveryUdp >= 0) {
        CopyOut(q, 0, text.length, packet);
        SendDatagramTo(deliveryUdp, packet, text.length, q.udpTo);
    }
}

// Gathers TCP bytes from the rest of the first text on: that text only, or
// when `all`, every TCP text up to the next datagram that fits the staging
// buffer. Returns the byte count.
int Gather(const SlotQueue& q, bool all) {
    int length = q.texts[q.first].length - q.sentOfFirst;
    int texts = 1;
    if (all) {
        for (; texts < q.count; ++texts) {
            const QueuedText& next = q.texts[(q.first + texts) % QUEUE_TEXTS];
            if (next.datagram || length + next.length > static_cast<int>(sizeof staging)) break;
            length += next.length;
        }
    }
    CopyOut(q, q.sentOfFirst, length, staging);
    return length;
}

// Sends on the connection without waiting: bytes sent, 0 when the kernel
// buffer is full, -1 when the connection failed.
int SendSome(const SlotQueue& q, int length) { return SendWithoutWaiting(q.socket, staging, length); }

int Earlier(int wait, int other) { return wait < 0 || other < wait ? other : wait; }

// Sends what may leave the slot's queue now; the caller holds its lock.
// Returns the milliseconds until a held text may leave, or -1.
int DeliverSlot(SlotQueue& q, uint32_t now) {
    if (!q.open || q.broken) return -1;
    while (q.count > 0) {
        const QueuedText& first = q.texts[q.first];
        if (q.pausing && TimeReached(now, q.pauseEnd)) q.pausing = false;
        bool catchUp = false;
        if (q.pausing && q.sentOfFirst == 0) {
            const uint32_t backlogEnd = first.queuedAt + PACING_BACKLOG_MS;
            if (q.updates == 0 && !TimeReached(now, backlogEnd))
                return Earlier(static_cast<int>(q.pauseEnd - now), static_cast<int>(backlogEnd - now));
            catchUp = true;  // behind: what waits leaves together
        }
        if (first.datagram) {
            SendDatagram(q, first);
            PopFirst(q, now);
            continue;
        }
        const int length = Gather(q, catchUp);
        const int sent = SendSome(q, length);
        if (sent < 0) {
            // The client is gone; the network thread's receive sees the end.
            q.broken = true;
            Empty(q);
            return -1;
        }
        int left = sent;
        while (q.count > 0 && left >= q.texts[q.first].length - q.sentOfFirst) {
            left -= q.texts[q.first].length - q.sentOfFirst;
            PopFirst(q, now);
        }
        q.sentOfFirst += left;
        q.blocked = sent < length;
        if (q.blocked) return -1;
    }
    return -1;
}

int DeliveryThread(void*) {
    NameThisThread("rts-delivery");
    pollfd fds[1 + QUEUE_COUNT];
    while (!stopping.load()) {
        char drain[64];
        while (::read(wakeRead, drain, sizeof drain) > 0) {
        }
        // Only now: a text queued after this wakes the thread again, one
        // queued before it is seen by the pass below.
        wakePending.store(false);
        // StopDelivery's wake-up may have been drained just now, after the
        // loop's test: look again, or the poll below would wait for ever.
        if (stopping.load()) break;
        const int wait = DeliverPass(DeliveryNowMs());
        int n = 0;
        fds[n++] = pollfd{wakeRead, POLLIN, 0};
        for (int slot = 0; slot < QUEUE_COUNT; ++slot) {
            LockGuard guard(QueueLock(slot));
            const SlotQueue& q = queues[slot];
            if (q.open && q.blocked) fds[n++] = pollfd{q.socket, POLLOUT, 0};
        }
        // No time limit when nothing is held by a pause: a queued text or a
        // writable connection wakes the thread.
        ::poll(fds, static_cast<nfds_t>(n), wait);
    }
    return 0;
}
}  // namespace

uint32_t DeliveryNowMs() { return MonotonicMs(); }

void OpenSlotQueue(int slot, int socket, const SocketAddress& udpTo) {
    if (!IsQueueIndex(slot)) return;
    if (socket != NO_SOCKET) {
        const int size = CLIENT_SEND_BUFFER_BYTES;
        ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    LockGuard guard(QueueLock(slot));
    SlotQueue& q = queues[slot];
    Empty(q);
    q.open = socket != NO_SOCKET;
    q.overflowed = q.reported = q.broken = false;
    q.socket = socket;
    q.udpTo = udpTo;
}

void CloseSlotQueue(int slot) {
    if (!IsQueueIndex(slot)) return;
    LockGuard guard(QueueLock(slot));
    SlotQueue& q = queues[slot];
    Empty(q);
    q.open = false;
    q.overflowed = q.reported = q.broken = false;
    q.socket = NO_SOCKET;
}

bool QueueTcpText(int slot, const char* bytes, int length, uint8_t flags) {
    return Push(slot, bytes, length, flags, false);
}

bool QueueDatagram(int slot, const char* bytes, int length, uint8_t flags) {
    return Push(slot, bytes, length, flags, true);
}

int SlotOfSocket(int socket) {
    if (socket == NO_SOCKET) return -1;
    for (int slot = 0; slot < QUEUE_COUNT; ++slot) {
        LockGuard guard(QueueLock(slot));
        if (queues[slot].open && queues[slot].socket == socket) return slot;
    }
    return -1;
}

void SetDeliveryUdpSocket(int socket) {
    LockGuard datagram(DatagramLock());
    deliveryUdp = socket;
}

int TakeOverflowedSlot(int* socket) {
    for (int slot = 0; slot < QUEUE_COUNT; ++slot) {
        LockGuard guard(QueueLock(slot));
        SlotQueue& q = queues[slot];
        if (!q.open || !q.overflowed || q.reported) continue;
        q.reported = true;
        *socket = q.socket;
        return slot;
    }
    return -1;
}

bool StartDelivery() {
    LockGuard threadGuard(ThreadLock());
    bool ok = true;
    if (starts++ == 0) {
        int fds[2];
        if (wakeRead < 0 && ::pipe(fds) == 0) {
            ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
            ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
            wakeRead = fds[0];
            wakeWrite.store(fds[1]);
        }
        stopping.store(false);
        ok = wakeRead >= 0 && thread.Start(DeliveryThread, nullptr);
        if (!ok) std::printf("delivery thread: %s\n", std::strerror(errno));
    }
    return ok;
}

void StopDelivery() {
    LockGuard threadGuard(ThreadLock());
    if (starts > 0 && --starts == 0 && thread.Started()) {
        stopping.store(true);
        wakePending.store(false);
        Wake();
        thread.Join();
    }
}

int DeliverPass(uint32_t now) {
    LockGuard pass(PassLock());
    int wait = -1;
    for (int slot = 0; slot < QUEUE_COUNT; ++slot) {
        LockGuard guard(QueueLock(slot));
        const int slotWait = DeliverSlot(queues[slot], now);
        if (slotWait >= 0) wait = Earlier(wait, slotWait);
    }
    return wait;
}

bool WaitForDelivery(int timeoutMs) {
    const uint32_t deadline = DeliveryNowMs() + static_cast<uint32_t>(timeoutMs);
    for (;;) {
        bool empty = true;
        for (int slot = 0; slot < QUEUE_COUNT && empty; ++slot) {
            LockGuard guard(QueueLock(slot));
            empty = queues[slot].count == 0;
        }
        if (empty) return true;
        if (TimeReached(DeliveryNowMs(), deadline)) return false;
        SleepMs(1);
    }
}

QueueLoad SlotQueueLoad(int slot) {
    if (!IsQueueIndex(slot)) return QueueLoad{0, 0};
    LockGuard guard(QueueLock(slot));
    return QueueLoad{queues[slot].count, queues[slot].byteCount};
}
