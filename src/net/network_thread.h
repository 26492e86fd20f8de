#pragma once

// Thread entry (SDL_CreateThread); data is the ServerContext. The thread
// accepts clients and carries out their messages while `running` is non-zero.
int NetworkThread(void* data);
