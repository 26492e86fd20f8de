#pragma once
// The server's counters in the Prometheus text exposition format.

#include <string>

#include "core/world.h"

std::string FormatMetrics(ServerContext& context);
