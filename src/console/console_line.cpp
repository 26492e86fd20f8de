#include "console/console_line.h"

#include <cstring>

bool ReadConsoleLine(FILE* in, char (&line)[CONSOLE_LINE_SIZE], bool* heldNul) {
    if (heldNul) *heldNul = false;
    int length = 0;
    long total = 0;  // characters of the line, also those past the cut
    int c;
    bool anything = false;
    while ((c = std::getc(in)) != EOF) {
        anything = true;
        if (c == '\n') break;
        if (c == '\0' && heldNul) *heldNul = true;
        if (length < CONSOLE_LINE_SIZE - 1) line[length++] = static_cast<char>(c);
        ++total;
    }
    // A line ended by CR LF (or by a CR at the end of the input) loses its
    // CR, so commands and arguments typed on such a terminal match.
    if (length > 0 && total == length && line[length - 1] == '\r') --length;
    line[length] = '\0';
    return anything;
}

namespace {
// Copies [from, from + length) into a state text, which has room for a whole line.
void Store(char (&to)[CONSOLE_LINE_SIZE], const char* from, size_t length) {
    if (length > CONSOLE_LINE_SIZE - 1) length = CONSOLE_LINE_SIZE - 1;
    std::memcpy(to, from, length);
    to[length] = '\0';
}
}  // namespace

void TakeWordAndArgument(ConsoleState& state, const char* line) {
    const char* p = line;
    while (*p == ' ') ++p;
    if (*p == '\0') return;  // no word, so no argument either
    const char* wordStart = p;
    while (*p != '\0' && *p != ' ') ++p;
    Store(state.word, wordStart, static_cast<size_t>(p - wordStart));
    if (*p == '\0') return;
    ++p;  // the space that ends the word
    while (*p == '#') ++p;
    if (*p == '\0') return;
    const char* argumentStart = p;
    while (*p != '\0' && *p != '#') ++p;
    Store(state.argument, argumentStart, static_cast<size_t>(p - argumentStart));
}
