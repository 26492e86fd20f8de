#include <atomic>
#include <cstdio>

#include "path/path_search.h"

// "Ä" is written as its two UTF-8 bytes so the line is the same 47 bytes
// whatever the source encoding is taken to be.
const char NO_EMPTY_SLOT_LINE[] = "Path: NO EMPTY SLOT FOUND! DETTA \xC3\x84R INTE BRA!\n";

namespace {
std::atomic<uint64_t> noEmptySlotMessages{0};
std::atomic<bool> messagesQuiet{false};
}  // namespace

void ReportNoEmptySlot() {
    noEmptySlotMessages.fetch_add(1, std::memory_order_relaxed);
    if (!messagesQuiet.load(std::memory_order_relaxed)) std::fputs(NO_EMPTY_SLOT_LINE, stderr);
}

uint64_t NoEmptySlotMessages() { return noEmptySlotMessages.load(std::memory_order_relaxed); }

void SetPathMessagesQuiet(bool quiet) { messagesQuiet.store(quiet, std::memory_order_relaxed); }
