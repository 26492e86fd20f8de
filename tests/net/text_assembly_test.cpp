// Texts cut anywhere by the ends of receives come out whole and in order;
// a last piece without NUL counts once it is quiet; an over-long text is
// handled once, cut to the limit.

#include "net/text_assembly.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {
using namespace std::string_literals;

struct Assembler {
    Assembler() { ResetAssembly(assembly); }
    void Receive(const std::string& bytes, uint32_t now) {
        AssembleReceive(assembly, bytes.data(), static_cast<int>(bytes.size()), now, [&](const char* text) {
            texts.emplace_back(text);
            return true;
        });
    }
    bool Quiet(uint32_t now) {
        return EndQuietPiece(assembly, now, [&](const char* text) { texts.emplace_back(text); });
    }
    TextAssembly assembly{};
    std::vector<std::string> texts;
};

TEST(TextAssemblyTest, TextsCutAtAnyByteComeOutWhole) {
    std::mt19937 random(25);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> sent;
        std::string stream;
        const int count = 1 + static_cast<int>(random() % 200);
        for (int i = 0; i < count; ++i) {
            std::string text = "M#1#" + std::to_string(random() % 1000) + "#" +
                               std::to_string(random() % 1000) + "#" + std::to_string(i) +
                               std::string(random() % 40, 'x');
            stream += text + '\0';
            sent.push_back(text);
        }
        Assembler a;
        for (size_t at = 0; at < stream.size();) {
            const size_t cut = std::min<size_t>(stream.size() - at, 1 + random() % MSG_BUFFER_SIZE);
            a.Receive(stream.substr(at, cut), 0);
            at += cut;
        }
        EXPECT_FALSE(PieceWaits(a.assembly));
        ASSERT_EQ(a.texts, sent) << "round " << round;
    }
}

TEST(TextAssemblyTest, LastPieceAndOverlongTexts) {
    const std::string limit(MSG_BUFFER_SIZE, 'a');
    const struct {
        const char* name;
        std::vector<std::string> receives;  // 10 ms apart
        std::vector<std::string> atOnce;    // handled before any quiet time
        std::vector<std::string> inTheEnd;  // once quiet
    } cases[] = {
        {"piece completed later", {"1#0#0#he", "llo\0"s}, {"1#0#0#hello"}, {"1#0#0#hello"}},
        {"piece without NUL", {"80#0\0"s + "1#0#0#z"}, {"80#0"}, {"80#0", "1#0#0#z"}},
        {"pieces without NUL join", {"1#0", "#0#z"}, {}, {"1#0#0#z"}},
        {"empty text", {"\0\0"s}, {"", ""}, {"", ""}},
        {"text at the limit", {limit + '\0' + "80#0\0"s}, {limit, "80#0"}, {limit, "80#0"}},
        {"over-long text, rest dropped",
         {limit + "bbb", "bbb\0"s + "80#0\0"s},
         {limit, "80#0"},
         {limit, "80#0"}},
        {"over-long without NUL", {limit + "bbb"}, {limit}, {limit}},
    };
    for (const auto& c : cases) {
        Assembler a;
        uint32_t now = 1000;
        for (const auto& bytes : c.receives) {
            a.Receive(bytes, now);
            now += 10;
            EXPECT_FALSE(a.Quiet(now)) << c.name;  // 10 ms is not quiet
        }
        EXPECT_EQ(a.texts, c.atOnce) << c.name;
        a.Quiet(now - 10 + LAST_PIECE_QUIET_MS);
        EXPECT_EQ(a.texts, c.inTheEnd) << c.name;
        EXPECT_FALSE(PieceWaits(a.assembly)) << c.name;
        a.Receive("80#1\0"s, now + LAST_PIECE_QUIET_MS);  // a fresh start after it
        EXPECT_EQ(a.texts.back(), "80#1") << c.name;
    }
}

TEST(TextAssemblyTest, StoppingDropsTheRestOfTheReceive) {
    TextAssembly assembly{};
    ResetAssembly(assembly);
    std::vector<std::string> texts;
    const std::string bytes = "a\0b\0c"s;
    AssembleReceive(assembly, bytes.data(), static_cast<int>(bytes.size()), 0, [&](const char* text) {
        texts.emplace_back(text);
        return false;
    });
    EXPECT_EQ(texts, std::vector<std::string>{"a"});
    EXPECT_FALSE(PieceWaits(assembly));
}
}  // namespace
