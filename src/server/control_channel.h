#pragma once
// The control channel: a Unix stream socket (mode 0600) that takes the
// console's commands, one per line, from up to 16 local connections at a
// time (a further one pushes out the one silent for longest; one silent
// for the idle time is closed).
// Lines are carried out one at a time, each under the same lock as the
// console's own lines. Each connection keeps its own command word and
// argument (an empty line repeats its previous command). The answer to a
// line is the lines the command printed that are not empty, followed by one
// empty line.

#include "world/match.h"

// Creates the socket at `path`. A socket file that nobody listens on any
// more is replaced; a live one, or any other file, is left alone and
// refused. Returns the listening descriptor, or -1 after an error line that
// names the path and the working directory.
int OpenControlSocket(const char* path);

struct ControlEndpoint {
    Match* match;
    int listenFd;
    void (*stop)();   // called after a "/quit" has been answered
    int idleSeconds;  // a connection that sends nothing this long is closed
    bool quiet;       // answers go only to the connection, not to the log
};
// Serves the connections while `running` is non-zero, then closes them and
// the listening socket (the caller removes the file).
int ControlThread(void* endpoint);
