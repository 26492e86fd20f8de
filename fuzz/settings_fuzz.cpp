// A settings file: any bytes load, and only the exact key sets the value.

#include "data/config_files.h"
#include "fuzz_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitProcess();
    fuzz::WriteFile("cfg/settings.cfg", data, size);
    pathDistance = 7;
    LoadSettings("cfg/settings.cfg");
    return 0;
}
