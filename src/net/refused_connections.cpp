#include "net/refused_connections.h"

#include <cstdio>

#include "world/clock.h"

namespace {
constexpr uint32_t LINE_INTERVAL_MS = 1000;
constexpr const char* CAUSE_NAMES[REFUSED_CAUSE_COUNT] = {
    "closed", "not_hello", "silent", "pushed_out", "address_limit", "wait_expired", "bad_password", "banned"};
bool logged = false;      // network thread only
uint32_t lastLineMs = 0;  // network thread only
uint64_t leftOut = 0;     // refusals since the last line, not logged
}  // namespace

const char* RefusalCauseName(RefusalCause cause) {
    return cause >= 0 && cause < REFUSED_CAUSE_COUNT ? CAUSE_NAMES[cause] : "?";
}

void NoteRefusedConnection(RefusalCause cause, uint32_t host, uint32_t nowMs) {
    CountRefusedConnection(cause);
    if (logged && !TimeReached(nowMs, lastLineMs + LINE_INTERVAL_MS)) {
        ++leftOut;
        return;
    }
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&host);
    std::printf("connection refused: address %u.%u.%u.%u cause %s (%llu more since the last such line)\n",
                ip[0], ip[1], ip[2], ip[3], RefusalCauseName(cause),
                static_cast<unsigned long long>(leftOut));
    logged = true;
    lastLineMs = nowMs;
    leftOut = 0;
}
