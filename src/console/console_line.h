#pragma once
// One operator line: reading it from a stream, and taking the command word
// and its argument out of it into the state that carries over between lines.

#include <cstdio>

// A line holds at most 255 characters and its terminating zero.
constexpr int CONSOLE_LINE_SIZE = 256;

// The command word and argument that the next line may replace. Both start
// empty; a line replaces each only when it supplies one.
struct ConsoleState {
    char word[CONSOLE_LINE_SIZE];
    char argument[CONSOLE_LINE_SIZE];
};

// Reads one line without its newline. A longer line keeps its first 255
// characters; the rest, up to and including its newline, is read and
// dropped, so it never runs as a line of its own. A last line without a
// newline still counts. One CR that ends the line (CR LF) is removed with
// the newline. Returns false, with `line` empty, once the stream
// has ended or cannot be read. `heldNul`, when given, tells whether the
// line held a NUL byte; such a line is no text a terminal sends, and the
// console runs nothing for it (neither what follows the NUL nor, as an
// empty line would, the previous command).
bool ReadConsoleLine(FILE* in, char (&line)[CONSOLE_LINE_SIZE], bool* heldNul = nullptr);

// The command word is the first run of non-space characters. The argument
// is what follows the one space that ends the word, with leading '#'
// skipped, up to the next '#'; it may hold spaces.
void TakeWordAndArgument(ConsoleState& state, const char* line);
