#include "net/receive.h"

#include <atomic>

namespace {
std::atomic<MessageHandler> messageHandler{nullptr};
}  // namespace

void SetMessageHandler(MessageHandler handler) { messageHandler.store(handler, std::memory_order_relaxed); }

void DispatchReceivedText(Match& match, int slot, FanOutBudget& budget, const char* text) {
    const MessageHandler handler = messageHandler.load(std::memory_order_relaxed);
    if (handler && handler(match, slot, text)) ChargeFanOut(budget);
}
