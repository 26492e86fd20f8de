// A settings file: any bytes load, and only the exact key sets the value.

#include "data/config_files.h"
#include "fuzz_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitProcess();
    fuzz::WriteFile("cfg/settings.cfg", data, size);
    static Match& match = *new Match;  // one for the whole run
    match.pathDistance = 7;
    LoadSettings(match, "cfg/settings.cfg");
    return 0;
}
