#include <cstdio>

#include "server/startup.h"

int main(int argc, char** argv) {
    // Log lines must appear at once, also when the streams are pipes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    return RunServer(argc, argv);
}
