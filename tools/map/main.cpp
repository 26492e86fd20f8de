#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    std::fprintf(stderr, "usage: %s compile|info|render|generate ...\n", argv[0]);
    return 2;
}
