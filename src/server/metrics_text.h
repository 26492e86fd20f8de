#pragma once
// The server's counters in the Prometheus text exposition format.

#include <string>

#include "net/server_context.h"

std::string FormatMetrics(ServerContext& context);
