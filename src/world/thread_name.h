#pragma once
// Names the calling thread as operators see it in top -H, ps -L and
// /proc/PID/task/*/comm (at most 15 characters).

#include <sys/prctl.h>

inline void NameThisThread(const char* name) { ::prctl(PR_SET_NAME, name, 0, 0, 0); }
