#pragma once
// For the service's own tests: a hook into a pass between a unit's search
// and the write of its outcome. Only path_thread.cpp and tests include this
// header.

#include "path/path_thread.h"

// Called after a unit's goal and search and before its outcome is written,
// with no lock held; nullptr (the default) for none. Lets tests change a
// unit while its plan is out.
using PathPlanHook = void (*)(Match& match, int unit);
void SetPathPlanHook(PathPlanHook hook);
