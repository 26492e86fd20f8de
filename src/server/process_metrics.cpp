#include "server/process_metrics.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {
void Metric(std::string& out, const char* name, const char* type, const char* help, double value) {
    char text[256];
    std::snprintf(text, sizeof text, "# HELP %s %s\n# TYPE %s %s\n%s %.17g\n", name, help, name, type, name,
                  value);
    out += text;
}

// Fields 14, 15 (utime, stime) and 22 (starttime) of /proc/self/stat, in
// clock ticks; the name in field 2 may hold spaces, so counting starts
// after its closing parenthesis.
bool ReadStat(unsigned long long* cpuTicks, unsigned long long* startTicks) {
    FILE* file = std::fopen("/proc/self/stat", "r");
    if (!file) return false;
    char text[1024];
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = '\0';
    const char* p = std::strrchr(text, ')');
    if (!p) return false;
    unsigned long long utime = 0, stime = 0, start = 0;
    // After ")": state(3) ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime(14) stime(15)
    // cutime cstime priority nice threads itrealvalue starttime(22)
    if (std::sscanf(p + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %*d %*d %*d %*d %*d %*d %llu",
                    &utime, &stime, &start) != 3)
        return false;
    *cpuTicks = utime + stime;
    *startTicks = start;
    return true;
}

double BootTimeSeconds() {
    FILE* file = std::fopen("/proc/stat", "r");
    if (!file) return 0;
    char line[256];
    double boot = 0;
    while (std::fgets(line, sizeof line, file))
        if (std::sscanf(line, "btime %lf", &boot) == 1) break;
    std::fclose(file);
    return boot;
}

int OpenDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count - 1;  // the one opendir holds
}
}  // namespace

void AppendProcessMetrics(std::string& out) {
    const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
    unsigned long long cpuTicks = 0, startTicks = 0;
    const bool stat = ReadStat(&cpuTicks, &startTicks);
    Metric(out, "process_cpu_seconds_total", "counter", "User and system processor time of the process.",
           stat ? cpuTicks / ticksPerSecond : 0);
    long residentPages = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%*s %ld", &residentPages) != 1) residentPages = 0;
        std::fclose(file);
    }
    Metric(out, "process_resident_memory_bytes", "gauge", "Resident memory of the process.",
           static_cast<double>(residentPages) * static_cast<double>(::sysconf(_SC_PAGESIZE)));
    Metric(out, "process_open_fds", "gauge", "Open file descriptors.", OpenDescriptors());
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    Metric(out, "process_max_fds", "gauge", "The limit on open file descriptors.",
           static_cast<double>(limit.rlim_cur));
    Metric(out, "process_start_time_seconds", "gauge", "Start time of the process since the epoch.",
           stat ? BootTimeSeconds() + startTicks / ticksPerSecond : 0);
}
