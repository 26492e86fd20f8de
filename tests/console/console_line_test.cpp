// Reading operator lines and taking the command word and argument out of
// them: what carries over between lines and what happens to long lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/console_line.h"

namespace {

// ---- Command word and argument ---------------------------------------------

struct ParseStep {
    const char* line;
    const char* word;  // stored after the line
    const char* argument;
};

TEST(ConsoleLineTest, EachLineReplacesOnlyWhatItSupplies) {
    const ParseStep steps[] = {
        {"", "", ""},  // nothing stored yet
        {"/say hello world", "/say", "hello world"},
        {"/say a#b", "/say", "a"},      // the argument ends at '#'
        {"/say ##c#d", "/say", "c"},    // leading '#' skipped
        {"", "/say", "c"},              // an empty line keeps both
        {"/who", "/who", "c"},          // no argument: the old one stays
        {"   /kick 3", "/kick", "3"},   // leading spaces skipped
        {"/say  two", "/say", " two"},  // only the one space is dropped
        {"/say ", "/say", " two"},      // a trailing space supplies nothing
        {"/say #", "/say", " two"},     // nor does a lone '#'
        {"     ", "/say", " two"},
        {"/reset now", "/reset", "now"},
    };
    ConsoleState state{};
    for (const ParseStep& step : steps) {
        TakeWordAndArgument(state, step.line);
        EXPECT_STREQ(state.word, step.word) << "after \"" << step.line << "\"";
        EXPECT_STREQ(state.argument, step.argument) << "after \"" << step.line << "\"";
    }
}

std::vector<std::string> ReadAll(const std::string& input) {
    std::vector<std::string> lines;
    FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    char line[CONSOLE_LINE_SIZE];
    while (ReadConsoleLine(in, line)) lines.emplace_back(line);
    // Once ended, the stream stays ended.
    EXPECT_FALSE(ReadConsoleLine(in, line));
    EXPECT_STREQ(line, "");
    std::fclose(in);
    return lines;
}

TEST(ConsoleLineTest, LinesAreCutAt255CharactersAndTheRestIsDropped) {
    const std::string exact(255, 'a');
    const std::string longer = std::string(255, 'b') + "/quit";
    EXPECT_EQ(ReadAll("/who\n\n/udp"), (std::vector<std::string>{"/who", "", "/udp"}));
    // A line of exactly 255 characters: its newline does not become an
    // empty line that would repeat the command.
    EXPECT_EQ(ReadAll(exact + "\n/who\n"), (std::vector<std::string>{exact, "/who"}));
    EXPECT_EQ(ReadAll(longer + "\n/who\n"), (std::vector<std::string>{std::string(255, 'b'), "/who"}));
    EXPECT_EQ(ReadAll(longer), (std::vector<std::string>{std::string(255, 'b')}));
    EXPECT_EQ(ReadAll(""), (std::vector<std::string>{}));
}

TEST(ConsoleLineTest, OneCarriageReturnBeforeTheLineEndIsRemoved) {
    using Lines = std::vector<std::string>;
    const std::string cut(254, 'c');
    const struct {
        std::string input;
        Lines lines;
    } cases[] = {
        {"/reset\r\n/load duel\r\n\r\n", {"/reset", "/load duel", ""}},
        {"/say hi\r", {"/say hi"}},      // at the end of the input
        {"/say a\rb\n", {"/say a\rb"}},  // inside the line it stays
        {"/say x\r\r\n", {"/say x\r"}},  // only the one before the newline
        {cut + "\r\n", {cut}},
        {cut + "\rtail\n/who\n", {cut + "\r", "/who"}},  // the cut line went on after it
    };
    for (const auto& c : cases) EXPECT_EQ(ReadAll(c.input), c.lines) << c.input;
}

}  // namespace
