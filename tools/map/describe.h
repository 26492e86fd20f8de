#pragma once
// The `info` report of a binary map: sizes, start positions, and how many
// cells are blocked, walkable 1, walkable otherwise and resource fields.

#include <cstdio>
#include <string>

#include "map/map_data.h"

namespace maptool {

struct CellCounts {
    long blocked = 0;        // walkable 0
    long walkable1 = 0;      // walkable 1: the path search passes
    long walkableOther = 0;  // any other non-zero walkable (2, ...)
    long resource = 0;       // cellKind 4, whatever its walkable
    long otherKind = 0;      // cellKind neither 0 nor 4
};

CellCounts CountCells(const Map& map);

// The report as text, one fact per line.
std::string DescribeMap(const Map& map, size_t trailingBytes);

}  // namespace maptool
