#pragma once

// Thread entry (SDL_CreateThread); data is the ServerContext. The thread
// runs one operator command per line of standard input while `running` is non-zero.
int ConsoleThread(void* data);
