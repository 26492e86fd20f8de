#include "net/network_thread.h"

#include "core/world.h"

int NetworkThread(void* data) {
    (void)data;
    while (running != 0) SDL_Delay(100);
    return 0;
}
