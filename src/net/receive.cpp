#include "net/receive.h"

#include "net/dispatch.h"

void DispatchReceivedText(ServerContext& context, int slot, FanOutBudget& budget, const char* text) {
    if (DispatchText(context, slot, text)) ChargeFanOut(budget);
}
