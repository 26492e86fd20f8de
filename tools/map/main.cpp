/*
 * Line-buffers both output streams and hands the arguments to RunMapTool.
 */
#include <cstdio>

#include "map/map_tool.h"

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    return maptool::RunMapTool(argc, argv);
}
