// Splitting received texts, reading numbers and recognising orders.

#include "net/parse_message.h"

#include <gtest/gtest.h>

#include <string>

#include "rules/orders.h"

namespace {
// Feeds literal texts to the parser, the number readers and the order predicates and compares
// exact results, so no socket or fixture is needed. A ParseCase row pairs a text with the code and
// fields it must yield. Fields the text does not fill must come back as empty strings, which lets
// the loop compare the whole array without a count.
struct ParseCase {
    std::string text;
    const char* code;
    const char* fields[MESSAGE_FIELDS];
};

TEST(ParseMessage, SplitsCodeAndFourFields) {
    const ParseCase cases[] = {
        {"1000#5000#x#Bob", "1000", {"5000", "x", "Bob", ""}},
        // An empty field vanishes and the later fields move forward.
        {"1000#5000##Bob", "1000", {"5000", "Bob", "", ""}},
        {"##1#2#3#", "1", {"2", "3", "", ""}},
        {"1#0#0#hello world#extra#more", "1", {"0", "0", "hello world", "extra"}},
        {"80", "80", {"", "", "", ""}},
        {"", "", {"", "", "", ""}},
        {"###", "", {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        // The slot is handed through unchanged, even for an empty text.
        const ParsedMessage m = ParseMessage(c.text.c_str(), 3);
        EXPECT_EQ(m.slot, 3);
        EXPECT_STREQ(m.code, c.code) << c.text;
        for (int i = 0; i < MESSAGE_FIELDS; ++i)
            EXPECT_STREQ(m.fields[i], c.fields[i]) << c.text << " field " << i + 1;
    }
}

TEST(ParseMessage, CutsLongTokensWithoutSpillingIntoTheNextField) {
    // 300 characters are cut to 255 and the other 45 are dropped, so the next field still starts
    // at "next" and not at the leftover tail.
    const std::string longToken(300, 'a');
    const ParsedMessage m = ParseMessage(("1#" + longToken + "#next").c_str(), 0);
    EXPECT_EQ(std::string(m.fields[0]), std::string(255, 'a'));
    EXPECT_STREQ(m.fields[1], "next");
    const ParsedMessage code = ParseMessage(longToken.c_str(), 0);
    EXPECT_EQ(std::string(code.code), std::string(255, 'a'));
}

TEST(ParseMessage, ReadsNumbersTheUsualDecimalWay) {
    // Reading stops at the first non-digit, no digits give 0, and values beyond 32 bits stop at
    // the nearest limit instead of wrapping.
    const struct {
        const char* field;
        int32_t value;
    } cases[] = {{"42", 42},
                 {"-1", -1},
                 {"  7", 7},
                 {"+3", 3},
                 {"12abc", 12},
                 {"abc", 0},
                 {"", 0},
                 {"99999999999", INT32_MAX},
                 {"-99999999999", INT32_MIN}};
    for (const auto& c : cases) EXPECT_EQ(FieldNumber(c.field), c.value) << c.field;
}

TEST(ParseMessage, ReadsNumberListsUpToCapacity) {
    int32_t numbers[3];
    // The empty token is skipped, "x" counts as 0, and the capacity of 3 is reached before the 9.
    EXPECT_EQ(ReadNumberList("1##2#x#9", numbers, 3), 3);
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(numbers[1], 2);
    EXPECT_EQ(numbers[2], 0);
    EXPECT_EQ(ReadNumberList("", numbers, 3), 0);
}

TEST(Orders, AreRecognisedByLetterAndLength) {
    // Seven characters with the right capital letter are enough; one fewer is refused.
    EXPECT_TRUE(IsMoveOrder("M#1#2#3"));
    EXPECT_FALSE(IsMoveOrder("M#1#2#"));  // 6 characters: an ordinary message
    EXPECT_FALSE(IsTargetOrder("M#1#2#3"));
    EXPECT_TRUE(IsTargetOrder("A#1#7#3"));
    EXPECT_TRUE(IsTargetOrder("F#1#7#3"));
    EXPECT_FALSE(IsTargetOrder("A#1#2#"));
    EXPECT_FALSE(IsMoveOrder("m#1#2#3"));
    EXPECT_FALSE(IsMoveOrder(""));
    EXPECT_FALSE(IsTargetOrder(""));
}
}  // namespace
