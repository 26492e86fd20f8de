/*
 * Reads the text map in two passes. The first splits the text into lines, lets terrain lines alter
 * the legend, and collects rows whose characters and lengths have been checked. The second looks
 * each character up in the finished legend to fill the cells, and notes where the start letters
 * stand. The result is built in a local map and moved to the caller only at the end, so a refusal
 * leaves the caller's map as it was.
 */
#include "map/text_map.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace maptool {

namespace {

constexpr int CHARACTER_COUNT = 256;

// Indexed by unsigned character value; a cell entry has meaning only where known is true.
struct Legend {
    bool known[CHARACTER_COUNT] = {};
    Cell cell[CHARACTER_COUNT];
};

// The initialisers run terrain, walkable, cellKind. Each start letter has its own entry, so a
// terrain line for 'A' leaves 'B' alone.
Legend DefaultLegend() {
    Legend legend;
    auto define = [&legend](unsigned char c, Cell cell) {
        legend.known[c] = true;
        legend.cell[c] = cell;
    };
    define('.', Cell{0, 1, 0});
    define('#', Cell{1, 0, 0});
    define('~', Cell{2, 2, 0});
    define('$', Cell{3, 1, KIND_RESOURCE});
    for (char c = 'A'; c <= 'Z'; ++c) define(static_cast<unsigned char>(c), Cell{0, 1, 0});
    return legend;
}

bool IsStartLetter(char c) { return c >= 'A' && c <= 'Z'; }

std::string At(int line, const std::string& reason) { return "line " + std::to_string(line) + ": " + reason; }

std::string Shown(char c) {
    // A space falls outside this range and is shown as 0x20, since a quoted blank would be hard to
    // see in a message.
    if (c >= 0x21 && c < 0x7f) return std::string("'") + c + "'";
    char code[8];
    std::snprintf(code, sizeof code, "0x%02x", static_cast<unsigned char>(c));
    return code;
}

// "terrain C VALUE": sets the terrain word of character C.
bool ParseTerrainLine(const std::string& line, Legend& legend, std::string& reason) {
    const std::string rest = line.substr(std::strlen("terrain"));
    // For "terrain # 7" the rest is " # 7": the character sits at index 1 and the number starts at
    // index 3, hence at least 4 characters.
    if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') {
        reason = "expected \"terrain C VALUE\" with one map character C";
        return false;
    }
    const unsigned char c = static_cast<unsigned char>(rest[1]);
    if (!legend.known[c]) {
        reason = "terrain for " + Shown(static_cast<char>(c)) + ", which is not a map character";
        return false;
    }
    const char* digits = rest.c_str() + 3;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(digits, &end, 10);
    // Refuses a missing number, trailing characters as in "7x", and values outside 32 bits such as
    // 2147483648. errno is cleared beforehand because strtoll sets it only on failure.
    if (end == digits || *end != '\0' || errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        reason = "terrain value is not a 32-bit integer";
        return false;
    }
    legend.cell[c].terrain = static_cast<int32_t>(value);
    return true;
}

}  // namespace

bool ParseTextMap(const std::string& text, Map& out, std::string& error) {
    Legend legend = DefaultLegend();
    std::vector<std::string> rows;
    std::vector<int> rowLines;  // line number of each row, for messages
    int lineNumber = 0;
    // With <=, text ending in a newline yields one last empty line, which is skipped. The loop
    // still ends, because begin moves past the size once no newline is found.
    for (size_t begin = 0; begin <= text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        ++lineNumber;
        // Also removes the carriage return of CRLF files. Leading blanks stay, so an indented row
        // or comment is refused at column 1.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        // Cannot be mistaken for a row, as no lower-case letter is a map character.
        if (line.rfind("terrain", 0) == 0) {
            if (!rows.empty()) {
                error = At(lineNumber, "terrain line after the first row");
                return false;
            }
            std::string reason;
            if (!ParseTerrainLine(line, legend, reason)) {
                error = At(lineNumber, reason);
                return false;
            }
            continue;
        }
        for (size_t x = 0; x < line.size(); ++x) {
            if (!legend.known[static_cast<unsigned char>(line[x])]) {
                error = At(lineNumber, "column " + std::to_string(x + 1) + ": " + Shown(line[x]) +
                                           " is not a map character");
                return false;
            }
        }
        if (!rows.empty() && line.size() != rows[0].size()) {
            error = At(lineNumber, "row is " + std::to_string(line.size()) + " cells long, the first row " +
                                       std::to_string(rows[0].size()));
            return false;
        }
        rows.push_back(line);
        rowLines.push_back(lineNumber);
    }
    if (rows.empty()) {
        error = "no rows: the map has no cells";
        return false;
    }
    const int sizeX = static_cast<int>(rows[0].size());
    const int sizeY = static_cast<int>(rows.size());
    if (sizeX > MAP_SIZE_LIMIT || sizeY > MAP_SIZE_LIMIT) {
        error =
            "map is " + std::to_string(sizeX) + " x " + std::to_string(sizeY) + ", more than 1000 on an axis";
        return false;
    }

    Map map;
    map.Resize(sizeX, sizeY);
    Start starts[START_LIMIT];
    // 0 means the letter has not been seen, which works because line numbers start at 1.
    int startLine[START_LIMIT] = {};
    int highestStart = -1;
    for (int y = 0; y < sizeY; ++y) {
        for (int x = 0; x < sizeX; ++x) {
            const char c = rows[y][x];
            map.at(x, y) = legend.cell[static_cast<unsigned char>(c)];
            if (!IsStartLetter(c)) continue;
            const int index = c - 'A';
            if (startLine[index] != 0) {
                error = At(rowLines[y], std::string("start ") + c + " appears twice (also on line " +
                                            std::to_string(startLine[index]) + ")");
                return false;
            }
            startLine[index] = rowLines[y];
            starts[index] = Start{x, y};
            if (index > highestStart) highestStart = index;
        }
    }
    // Letters may appear in any order on the map; this loop stores them in letter order. With only
    // A and C used, highestStart is 2 and the empty entry 1 reports B as missing. Without any
    // letters it stays -1, the loop does nothing and the map is accepted with no starts.
    for (int i = 0; i <= highestStart; ++i) {
        if (startLine[i] == 0) {
            error = std::string("start ") + static_cast<char>('A' + i) + " is missing, but " +
                    static_cast<char>('A' + highestStart) +
                    " is used: start letters run from A without a gap";
            return false;
        }
        map.starts.push_back(starts[i]);
    }
    out = std::move(map);
    return true;
}

}  // namespace maptool
