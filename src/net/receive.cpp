#include "net/receive.h"

#include <atomic>

#include "net/handshake.h"

namespace {
std::atomic<MessageHandler> messageHandler{nullptr};
}  // namespace

void SetMessageHandler(MessageHandler handler) { messageHandler.store(handler, std::memory_order_relaxed); }

void DispatchReceivedText(Match& match, int slot, FanOutBudget& budget, const char* text) {
    if (HandleHandshake(match, slot, text)) return;  // the network's own, not the rules'
    const MessageHandler handler = messageHandler.load(std::memory_order_relaxed);
    if (handler && handler(match, slot, text)) ChargeFanOut(budget);
}
