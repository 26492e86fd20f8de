#pragma once
// The process-wide figures every exporter shows under the standard names
// (process_cpu_seconds_total, process_resident_memory_bytes,
// process_open_fds, process_max_fds, process_start_time_seconds), read
// from /proc/self.

#include <string>

// Appends them in the Prometheus text format.
void AppendProcessMetrics(std::string& out);
