#pragma once

// Thread entry (SDL_CreateThread); data is the ServerContext. The thread
// turns move orders and attack targets into routes while `running` is non-zero.
int PathThread(void* data);
