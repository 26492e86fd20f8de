// The escaped form of peer texts for the operator's outputs: the byte
// classes a terminal could act on, the UTF-8 that stays, and the cut at a
// whole escape when the output is short.

#include "world/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableText, EscapesWhatATerminalWouldActOnAndKeepsValidUtf8) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain name", "plain name"},
        {"a\nb\r\t", "a\\x0ab\\x0d\\x09"},
        {"\x1b[31m", "\\x1b[31m"},
        {"\x7f\\", "\\x7f\\\\"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},                        // two-byte characters
        {"\xe2\x82\xac\xf0\x9f\x8e\xae", "\xe2\x82\xac\xf0\x9f\x8e\xae"},  // three and four bytes
        {"\xc2\x9b", "\\xc2\\x9b"},                                        // C1 control CSI
        {"\xc0\x80", "\\xc0\\x80"},                                        // overlong NUL
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                               // a surrogate
        {"end\xe2\x82", "end\\xe2\\x82"},                                  // cut short
        {"\xff\xfe", "\\xff\\xfe"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableText(c.in.c_str()).c_str(), c.out) << c.out;
}

TEST(PrintableText, AShortOutputEndsAtAWholeEscape) {
    char out[8];
    EXPECT_STREQ(EscapeForOperator("ab\ncd", out, sizeof out), "ab\\x0ac");  // 7 bytes and the NUL
    EXPECT_STREQ(EscapeForOperator("abcd\n", out, 7), "abcd");               // no half of "\x0a"
    EXPECT_STREQ(EscapeForOperator("x\xc3\xa9", out, 3), "x");               // no half of a character
}

}  // namespace
