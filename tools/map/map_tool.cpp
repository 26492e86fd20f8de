/*
 * Implements the rts-map command line. RunMapTool picks the command from the first argument, after
 * SplitArguments has sorted the rest into options and operands, and each command checks these
 * before it touches a file. Failures travel up as a false result with a text, which the command
 * turns into an exit code through Usage or Refuse. Maps pass through memory whole: read or
 * generated first, then described, drawn or written.
 */
#include "map/map_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "map/describe.h"
#include "map/generate.h"
#include "map/map_data.h"
#include "map/render.h"
#include "map/text_map.h"

namespace maptool {

namespace {

// A refusal means the command line was understood but the work failed, for example on an
// unreadable file; a usage error means the command line itself was wrong.
constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_USAGE = 2;

const char* const USAGE =
    "usage: rts-map compile IN.txt OUT.dat\n"
    "       rts-map info FILE.dat\n"
    "       rts-map render [--scale N] FILE.dat OUT.png\n"
    "       rts-map generate [--seed N] [--size N|XxY] [--players N] OUT.dat\n";

// Returns the exit code so that a command can report and leave in one statement.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "rts-map: %s\n%s", problem.c_str(), USAGE);
    return EXIT_USAGE;
}

int Refuse(const std::string& reason) {
    std::fprintf(stderr, "rts-map: %s\n", reason.c_str());
    return EXIT_REFUSED;
}

// Options of the form "--name value" come first; the rest are operands.
struct CommandLine {
    // Kept in the order given, repeats included. The commands apply them in turn, so the last of a
    // repeated option wins.
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;
};

// Starts at 2, after the program name and the command. "--scale 4 a.dat b.png" gives one option
// pair and two operands.
bool SplitArguments(int argc, char** argv, CommandLine& out, std::string& problem) {
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        // Once an operand has been seen, a word beginning with "--" is an operand too.
        if (word.rfind("--", 0) == 0 && out.operands.empty()) {
            if (i + 1 >= argc) {
                problem = "option " + word + " needs a value";
                return false;
            }
            // The next word is taken as the value whatever it looks like: in "--seed --size",
            // "--size" becomes the seed's value and ParseSeed then rejects it.
            out.options.emplace_back(word, argv[++i]);
        } else {
            out.operands.push_back(word);
        }
    }
    return true;
}

bool ParseWhole(const std::string& text, long long lo, long long hi, long long& out) {
    // strtoll would skip leading spaces and accept a plus sign, so the first character is checked
    // here.
    if (text.empty() || (text[0] != '-' && (text[0] < '0' || text[0] > '9'))) return false;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Text left over, as in "12a" or a lone "-", fails on the end pointer. `out` is written only
    // after all the tests pass.
    if (*end != '\0' || errno == ERANGE || value < lo || value > hi) return false;
    out = value;
    return true;
}

bool ParseSeed(const std::string& text, uint64_t& out) {
    // A minus sign has to be refused here: strtoull accepts "-1" and wraps it to the largest
    // value. The full unsigned range is also why ParseWhole, which works in long long, does not
    // serve for seeds.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE) return false;
    out = value;
    return true;
}

// "64" gives 64 x 64 and "64x48" gives 64 x 48. "64x" fails on its empty second half and "64x48x2"
// on "48x2". Neither output changes unless both halves parse.
bool ParseSize(const std::string& text, int& x, int& y) {
    const size_t by = text.find('x');
    long long a = 0, b = 0;
    if (by == std::string::npos) {
        if (!ParseWhole(text, 1, MAP_SIZE_LIMIT, a)) return false;
        b = a;
    } else if (!ParseWhole(text.substr(0, by), 1, MAP_SIZE_LIMIT, a) ||
               !ParseWhole(text.substr(by + 1), 1, MAP_SIZE_LIMIT, b)) {
        return false;
    }
    x = static_cast<int>(a);
    y = static_cast<int>(b);
    return true;
}

bool LoadBinaryMap(const std::string& path, Map& map, size_t& trailing, std::string& error) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes, error)) return false;
    if (!DecodeMapFile(bytes, map, error, &trailing)) {
        // ReadFileBytes already names the path in its errors; the decoder sees only bytes, so the
        // path is added here.
        error = path + " refused: " + error;
        return false;
    }
    return true;
}

int Compile(const CommandLine& line) {
    if (!line.options.empty()) return Usage("compile takes no options");
    if (line.operands.size() != 2) return Usage("compile needs IN.txt and OUT.dat");
    std::string text, error;
    if (!ReadFileBytes(line.operands[0], text, error)) return Refuse(error);
    Map map;
    // The output is written only after the whole text has parsed, so a bad input leaves an
    // existing OUT.dat as it was.
    if (!ParseTextMap(text, map, error)) return Refuse(line.operands[0] + ": " + error);
    if (!WriteFileBytes(line.operands[1], EncodeMapFile(map), error)) return Refuse(error);
    std::printf("%s: %d x %d, %zu start positions\n", line.operands[1].c_str(), map.sizeX, map.sizeY,
                map.starts.size());
    return 0;
}

int Info(const CommandLine& line) {
    if (!line.options.empty()) return Usage("info takes no options");
    if (line.operands.size() != 1) return Usage("info needs FILE.dat");
    Map map;
    size_t trailing = 0;
    std::string error;
    if (!LoadBinaryMap(line.operands[0], map, trailing, error)) return Refuse(error);
    std::fputs(DescribeMap(map, trailing).c_str(), stdout);
    return 0;
}

int Render(const CommandLine& line) {
    // 0 means that no scale was given; the parser accepts nothing below 1, so the two cannot be
    // confused.
    long long scale = 0;
    for (const auto& [name, value] : line.options) {
        if (name != "--scale") return Usage("render knows no option " + name);
        if (!ParseWhole(value, 1, MAX_IMAGE_SIDE, scale))
            return Usage("--scale needs a whole number 1..16000");
    }
    if (line.operands.size() != 2) return Usage("render needs FILE.dat and OUT.png");
    Map map;
    size_t trailing = 0;
    std::string error;
    if (!LoadBinaryMap(line.operands[0], map, trailing, error)) return Refuse(error);
    const int used = scale > 0 ? static_cast<int>(scale) : DefaultScale(map);
    if (!RenderPng(map, used, line.operands[1], error)) return Refuse(error);
    std::printf("%s: %d x %d pixels\n", line.operands[1].c_str(), map.sizeX * used, map.sizeY * used);
    return 0;
}

int Generate(const CommandLine& line) {
    GenerateOptions options;
    for (const auto& [name, value] : line.options) {
        long long players = 0;
        if (name == "--seed") {
            if (!ParseSeed(value, options.seed)) return Usage("--seed needs a whole number 0..2^64-1");
        } else if (name == "--size") {
            if (!ParseSize(value, options.sizeX, options.sizeY))
                return Usage("--size needs N or XxY, 1..1000");
        } else if (name == "--players") {
            if (!ParseWhole(value, 1, START_LIMIT, players))
                return Usage("--players needs a whole number 1..26");
            options.players = static_cast<int>(players);
        } else {
            return Usage("generate knows no option " + name);
        }
    }
    if (line.operands.size() != 1) return Usage("generate needs OUT.dat");
    // ParseSize accepts sizes from 1, but generated maps need at least 32 cells on each axis:
    // "--size 20" parses and is turned down here. GenerateMap requires this check to have passed.
    if (const char* problem = CheckGenerateOptions(options)) return Usage(problem);
    Map map;
    GenerateMap(options, map);
    // Tests the finished map before anything is written, so a map with a start cut off never
    // reaches the disk.
    if (!UnreachableStarts(map).empty()) return Refuse("generated map leaves a start unreachable");
    std::string error;
    if (!WriteFileBytes(line.operands[0], EncodeMapFile(map), error)) return Refuse(error);
    std::printf("%s: %d x %d, %zu start positions, seed %llu\n", line.operands[0].c_str(), map.sizeX,
                map.sizeY, map.starts.size(), static_cast<unsigned long long>(options.seed));
    return 0;
}

}  // namespace

int RunMapTool(int argc, char** argv) {
    if (argc < 2) return Usage("no command");
    const std::string command = argv[1];
    // Help is handled before the other arguments are split, so a malformed option after it does no
    // harm. It goes to stdout with exit code 0, while usage errors print the same text to stderr.
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    CommandLine line;
    std::string problem;
    if (!SplitArguments(argc, argv, line, problem)) return Usage(problem);
    if (command == "compile") return Compile(line);
    if (command == "info") return Info(line);
    if (command == "render") return Render(line);
    if (command == "generate") return Generate(line);
    return Usage("unknown command \"" + command + "\"");
}

}  // namespace maptool
