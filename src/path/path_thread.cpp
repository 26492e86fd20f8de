#include "path/path_thread.h"

#include "core/world.h"

int PathThread(void* data) {
    (void)data;
    while (running != 0) SDL_Delay(10);
    return 0;
}
