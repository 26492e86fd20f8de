#pragma once
// The server's command line: `rts-server [options] MAPNAME`.

#include "server/server_options.h"

enum OptionsOutcome {
    OPTIONS_RUN,    // start the server with the options
    OPTIONS_DONE,   // --help or --version printed: exit 0
    OPTIONS_WRONG,  // usage line printed: exit 1
};

// Reads argv into `out`. A wrong command line prints the reason (when it
// is more than a wrong count of arguments) on standard error and the usage
// line "Usage: <argv[0]> mapname" on standard output.
OptionsOutcome ParseOptions(int argc, char** argv, ServerOptions& out);
