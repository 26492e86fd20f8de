/*
 * Builds the text report of a map in memory and leaves printing to the caller. DescribeMap gets
 * its tallies from a single pass of CountCells, appends them line by line to one string, and asks
 * UnreachableStarts which starts are cut off.
 */
#include "map/describe.h"

namespace maptool {

CellCounts CountCells(const Map& map) {
    CellCounts counts;
    for (const Cell& c : map.cells) {
        if (c.walkable == 0)
            ++counts.blocked;
        else if (c.walkable == 1)
            ++counts.walkable1;
        else
            ++counts.walkableOther;
        // Counted independently of walkable: a resource cell with walkable 1 adds to both totals.
        // The three walkable counts alone add up to the number of cells.
        if (c.cellKind == KIND_RESOURCE)
            ++counts.resource;
        else if (c.cellKind != 0)
            ++counts.otherKind;
    }
    return counts;
}

std::string DescribeMap(const Map& map, size_t trailingBytes) {
    const CellCounts counts = CountCells(map);
    std::string out;
    auto line = [&out](const std::string& text) { out += text + "\n"; };
    line("size: " + std::to_string(map.sizeX) + " x " + std::to_string(map.sizeY) + " (x by y), " +
         std::to_string(map.cells.size()) + " cells");
    line("start positions: " + std::to_string(map.starts.size()));
    for (size_t i = 0; i < map.starts.size(); ++i) {
        const Start s = map.starts[i];
        // Needs the start to lie on the map; DecodeMapFile refuses a file where one does not.
        const Cell& c = map.at(s.x, s.y);
        std::string note;
        if (c.walkable != 1) note = " (on a cell of walkable " + std::to_string(c.walkable) + ")";
        line("  " + std::to_string(i) + ": " + std::to_string(s.x) + " " + std::to_string(s.y) + note);
    }
    line("blocked: " + std::to_string(counts.blocked));
    line("walkable 1: " + std::to_string(counts.walkable1));
    line("walkable other: " + std::to_string(counts.walkableOther));
    line("resource fields: " + std::to_string(counts.resource));
    if (counts.otherKind > 0) line("other cell kinds: " + std::to_string(counts.otherKind));
    if (trailingBytes > 0)
        line("bytes after the last cell record (ignored): " + std::to_string(trailingBytes));
    const std::vector<int> cut = UnreachableStarts(map);
    // A lone start on walkable 1 needs no line. A lone start on a blocked cell is itself in the
    // list, so it is still reported.
    if (map.starts.size() > 1 || !cut.empty()) {
        std::string text =
            cut.empty() ? "all starts reachable from start 0" : "starts not reachable from start 0:";
        for (int i : cut) text += " " + std::to_string(i);
        line(text);
    }
    return out;
}

}  // namespace maptool
