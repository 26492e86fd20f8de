// The rts-map command line: compile, info, render and generate on files,
// their refusals and exit statuses, and one round trip through the real
// binary.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "map/map_data.h"
#include "map/map_tool.h"
#include "support/temp_dir.h"
#include "support/test_map.h"

namespace {

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Calls the tool inside the test process, with the program name put in front of the words as a
// shell would do. Both streams are captured around the call, so a test can check the exact text of
// each.
ToolRun RunTool(const std::vector<std::string>& words) {
    std::vector<std::string> args{"rts-map"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must be complete before this loop. The
    // closing null is not counted in argc.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = maptool::RunMapTool(static_cast<int>(args.size()), argv.data());
    // Both captures must end here, because gtest allows one open capture per stream and the next
    // RunTool starts new ones.
    ToolRun run{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return run;
}

std::string ReadBytes(const std::string& path) {
    std::string bytes, error;
    // EXPECT rather than ASSERT, since gtest's fatal checks need a function that returns void.
    // After a failed read the test goes on with whatever bytes holds.
    EXPECT_TRUE(maptool::ReadFileBytes(path, bytes, error)) << error;
    return bytes;
}

// The comment line adds no row, so the map is 4 x 3 with A at (0,0) and B at (3,2). It holds two
// '#', two '$' and one '~'.
constexpr const char* kSmallMap =
    "; small\n"
    "A.$$\n"
    ".#~.\n"
    "..#B\n";

TEST(MapToolCommand, CompileThenInfoReportsSizesStartsAndCounts) {
    TempWorkingDir dir;
    dir.Write("small.txt", kSmallMap);
    const ToolRun compiled = RunTool({"compile", "small.txt", "small.dat"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    EXPECT_EQ(compiled.out, "small.dat: 4 x 3, 2 start positions\n");
    // The file consists of 4-byte words: 3 for the header, 2 per start and 3 per cell. Here that
    // is 3 + 4 + 36 = 43 words, or 172 bytes.
    EXPECT_EQ(ReadBytes("small.dat").size(), maptool::MapFileBytes(4, 3, 2));

    const ToolRun info = RunTool({"info", "small.dat"});
    ASSERT_EQ(info.status, 0) << info.err;
    // Blocked, walkable 1 and walkable other add up to the 12 cells: 2 + 9 + 1. The two resource
    // fields are already among the 9 and are counted again on their own line.
    EXPECT_EQ(info.out,
              "size: 4 x 3 (x by y), 12 cells\n"
              "start positions: 2\n"
              "  0: 0 0\n"
              "  1: 3 2\n"
              "blocked: 2\n"
              "walkable 1: 9\n"
              "walkable other: 1\n"
              "resource fields: 2\n"
              "all starts reachable from start 0\n");
    EXPECT_EQ(info.err, "");
}

// These oddities are only noted, so info still exits with 0. In the words the y size comes before
// the x size, then the start count, the starts as x y pairs and three words per cell, the kind
// last.
TEST(MapToolCommand, InfoNotesTrailingBytesStrayKindsAndCutOffStarts) {
    TempWorkingDir dir;
    // 1 x 3: A, a wall, B; cell (0,2) has kind 9. Two bytes trail.
    dir.Write("cut.dat", Words({3, 1, 2, 0, 0, 0, 2, 0, 1, 0, 1, 0, 0, 0, 1, 9}) + "zz");
    const ToolRun info = RunTool({"info", "cut.dat"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("other cell kinds: 1\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("bytes after the last cell record (ignored): 2\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("starts not reachable from start 0: 1\n"), std::string::npos) << info.out;
}

TEST(MapToolCommand, RefusesBadInputWithStatusOneAndOneLine) {
    TempWorkingDir dir;
    dir.Write("bad.txt", "..\n.?\n");
    dir.Write("good.txt", "A.\n");
    // Only the header is there, so the size must be checked before the length, or the message
    // would be about a short file. The same holds for the start count in starts.dat.
    dir.Write("wide.dat", Words({1, 1001, 0}));
    // Six words make 24 bytes, while 2 x 3 cells without starts need 3 + 6 * 3 = 21 words, which
    // is 84.
    dir.Write("short.dat", Words({3, 2, 0, 0, 1, 0}));
    dir.Write("starts.dat", Words({3, 2, 27}));
    dir.Write("off.dat", Words({3, 2, 1, 2, 0}));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"compile", "bad.txt", "bad.dat"},
         "rts-map: bad.txt: line 2: column 2: '?' is not a map character\n"},
        {{"compile", "missing.txt", "x.dat"}, "rts-map: missing.txt: No such file or directory\n"},
        {{"compile", "good.txt", "no/such/dir/x.dat"}, "rts-map: no/such/dir/x.dat"},
        {{"info", "missing.dat"}, "rts-map: missing.dat: No such file or directory\n"},
        {{"info", "wide.dat"},
         "rts-map: wide.dat refused: map size outside 1..1000 (header says 1001 x 1)\n"},
        {{"info", "short.dat"},
         "rts-map: short.dat refused: file ends before its last cell record (24 of 84 bytes)\n"},
        {{"info", "starts.dat"},
         "rts-map: starts.dat refused: start position count outside 0..26 (header says 27)\n"},
        {{"info", "off.dat"}, "rts-map: off.dat refused: start position 0 (2, 0) off the map\n"},
        {{"render", "short.dat", "x.png"}, "rts-map: short.dat refused: file ends before"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.status, 1) << c.message;
        // rfind with position 0 matches only at the very start. Messages in the table without a
        // closing line break are prefixes, which leaves the rest of the line open.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << "got: " << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists("bad.dat")) << "a refused text writes no file";
}

// Status 2 is for a wrong command line, status 1 for refused input. The test writes none of the
// named files, so a 2 also shows that the words are judged before a missing input is reported.
TEST(MapToolCommand, WrongCommandLinesExitWithStatusTwoAndTheUsage) {
    TempWorkingDir dir;
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"draw", "a.dat"},
        {"compile", "only.txt"},
        {"info"},
        {"info", "a.dat", "b.dat"},
        {"render", "--scale", "0", "a.dat", "a.png"},
        {"render", "--scale", "x", "a.dat", "a.png"},
        {"render", "--zoom", "2", "a.dat", "a.png"},
        {"generate", "--seed", "-1", "a.dat"},
        {"generate", "--size", "1001", "a.dat"},
        {"generate", "--size", "20", "a.dat"},
        {"generate", "--size", "100x", "a.dat"},
        {"generate", "--players", "27", "a.dat"},
        {"generate", "--players"},
        {"generate"},
    };
    for (const auto& words : lines) {
        const ToolRun run = RunTool(words);
        std::string shown;
        for (const std::string& w : words) shown += w + " ";
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.err.rfind("rts-map: ", 0), 0u) << shown << run.err;
        EXPECT_NE(run.err.find("usage: rts-map compile"), std::string::npos) << shown;
    }
    EXPECT_FALSE(std::filesystem::exists("a.dat")) << "a wrong command line writes no file";
}

TEST(MapToolCommand, GenerateWritesTheSameFileForTheSameSeed) {
    TempWorkingDir dir;
    ASSERT_EQ(RunTool({"generate", "--seed", "9", "--size", "64x48", "--players", "4", "a.dat"}).status, 0);
    ASSERT_EQ(RunTool({"generate", "--players", "4", "--size", "64x48", "--seed", "9", "b.dat"}).status, 0);
    ASSERT_EQ(RunTool({"generate", "--seed", "10", "--size", "64x48", "--players", "4", "c.dat"}).status, 0);
    const std::string a = ReadBytes("a.dat");
    EXPECT_EQ(a.size(), maptool::MapFileBytes(64, 48, 4));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a mismatch.
    EXPECT_TRUE(a == ReadBytes("b.dat"));
    EXPECT_FALSE(a == ReadBytes("c.dat"));
    const ToolRun info = RunTool({"info", "a.dat"});
    EXPECT_NE(info.out.find("size: 64 x 48 (x by y)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("all starts reachable from start 0"), std::string::npos) << info.out;
}

// Reads a PNG back as RGB rows.
bool ReadPng(const std::string& path, png_image& image, std::vector<unsigned char>& pixels) {
    // The render test passes the same image twice, so what the last read left in it is cleared
    // before libpng sees it again.
    image = png_image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format has to be set before PNG_IMAGE_SIZE, which depends on its channels: 120 x 20 in
    // RGB gives 7200 bytes.
    image.format = PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

TEST(MapToolCommand, RenderDrawsCellsAtTheirPlaceAndMarksStarts) {
    TempWorkingDir dir;
    // 12 x 2: start A at (0,0), a wall at (11,0), a resource field at (11,1).
    dir.Write("r.txt", "A..........#\n...........$\n");
    ASSERT_EQ(RunTool({"compile", "r.txt", "r.dat"}).status, 0);
    const ToolRun run = RunTool({"render", "--scale", "10", "r.dat", "r.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "r.png: 120 x 20 pixels\n");
    png_image image;
    std::vector<unsigned char> pixels;
    ASSERT_TRUE(ReadPng("r.png", image, pixels)) << image.message;
    ASSERT_EQ(image.width, 120u);
    ASSERT_EQ(image.height, 20u);
    auto pixel = [&](int x, int y) {
        // Three bytes per pixel, rows packed without padding: pixel(115, 5) starts at (5 * 120 +
        // 115) * 3 = 2145.
        const unsigned char* p = &pixels[(static_cast<size_t>(y) * image.width + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // At scale 10 these probes hit the middle of cells (0,0), (11,0), (11,1) and (5,1).
    EXPECT_EQ(pixel(5, 5), (std::vector<int>{220, 30, 30}));      // start
    EXPECT_EQ(pixel(115, 5), (std::vector<int>{64, 64, 64}));     // wall
    EXPECT_EQ(pixel(115, 15), (std::vector<int>{232, 190, 40}));  // resource field
    EXPECT_EQ(pixel(55, 15), (std::vector<int>{150, 200, 120}));  // open land

    // Without --scale a small map is drawn large, a large one a pixel per cell.
    ASSERT_EQ(RunTool({"render", "r.dat", "auto.png"}).status, 0);
    ASSERT_TRUE(ReadPng("auto.png", image, pixels));
    EXPECT_EQ(image.width, 12u * 16);
    // This would be 16800 x 2800 pixels. Status 1 instead of 2 means that the render is refused,
    // not the command line.
    EXPECT_EQ(RunTool({"render", "--scale", "1400", "r.dat", "huge.png"}).status, 1);
}

TEST(MapToolCommand, RealBinaryRoundTripsCompileAndInfo) {
    TempWorkingDir dir;
    dir.Write("small.txt", kSmallMap);
    const std::string tool = RTS_MAP_BIN;
    ASSERT_EQ(std::system((tool + " compile small.txt small.dat > /dev/null").c_str()), 0);
    std::FILE* pipe = ::popen((tool + " info small.dat").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char chunk[256];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    // The pipe is read to its end before pclose, so the tool is not cut off while writing. The
    // result is a wait status, so WEXITSTATUS means something only after WIFEXITED.
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(out.find("start positions: 2\n  0: 0 0\n  1: 3 2\n"), std::string::npos) << out;
    const int refused = std::system((tool + " info small.txt 2> /dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(refused) && WEXITSTATUS(refused) == 1);
}

}  // namespace
