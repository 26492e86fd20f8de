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

void NoteRefusedConnection(RefusalCause cause, const HostAddress& host, uint32_t nowMs) {
    CountRefusedConnection(cause);
    if (logged && !TimeReached(nowMs, lastLineMs + LINE_INTERVAL_MS)) {
        ++leftOut;
        return;
    }
    char address[64];
    FormatHost(host, address, sizeof address);
    std::printf("connection refused: address %s cause %s (%llu more since the last such line)\n", address,
                RefusalCauseName(cause), static_cast<unsigned long long>(leftOut));
    logged = true;
    lastLineMs = nowMs;
    leftOut = 0;
}
