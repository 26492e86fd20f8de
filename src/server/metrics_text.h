#pragma once
// The server's counters in the Prometheus text exposition format.

#include <string>

#include "world/match.h"

std::string FormatMetrics(Match& match);
