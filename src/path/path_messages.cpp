#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "path/path_search.h"
#include "world/clock.h"

// "Ä" is written as its two UTF-8 bytes so the line is the same 47 bytes
// whatever the source encoding is taken to be.
const char NO_EMPTY_SLOT_LINE[] = "Path: NO EMPTY SLOT FOUND! DETTA \xC3\x84R INTE BRA!\n";

namespace {

constexpr uint32_t LINE_INTERVAL_MS = 1000;

std::atomic<uint64_t> noEmptySlotMessages{0};
std::atomic<NoEmptySlotLines> linesMode{NoEmptySlotLines::kEveryLine};
// kOncePerSecond: occurrences not yet looked at by WriteDueNoEmptySlotLines.
std::atomic<uint64_t> pendingLines{0};

// Owned by the one caller of WriteDueNoEmptySlotLines.
bool lineWritten = false;
uint32_t lineWrittenAt = 0;

}  // namespace

void ReportNoEmptySlot() {
    noEmptySlotMessages.fetch_add(1, std::memory_order_relaxed);
    switch (linesMode.load(std::memory_order_relaxed)) {
        case NoEmptySlotLines::kEveryLine: std::fputs(NO_EMPTY_SLOT_LINE, stderr); break;
        case NoEmptySlotLines::kQuiet: break;
        case NoEmptySlotLines::kOncePerSecond: pendingLines.fetch_add(1, std::memory_order_relaxed); break;
    }
}

uint64_t NoEmptySlotMessages() { return noEmptySlotMessages.load(std::memory_order_relaxed); }

NoEmptySlotLines SetNoEmptySlotLines(NoEmptySlotLines mode) {
    return linesMode.exchange(mode, std::memory_order_relaxed);
}

void SetPathMessagesQuiet(bool quiet) {
    SetNoEmptySlotLines(quiet ? NoEmptySlotLines::kQuiet : NoEmptySlotLines::kEveryLine);
}

void WriteDueNoEmptySlotLines(uint32_t now, FILE* out) {
    const uint64_t pending = pendingLines.load(std::memory_order_relaxed);
    if (pending == 0) return;
    if (lineWritten && !TimeReached(now, lineWrittenAt + LINE_INTERVAL_MS)) return;  // stays pending
    pendingLines.fetch_sub(pending, std::memory_order_relaxed);
    std::fputs(NO_EMPTY_SLOT_LINE, out);
    if (pending > 1) std::fprintf(out, "... (%" PRIu64 " more)\n", pending - 1);
    lineWritten = true;
    lineWrittenAt = now;
}
