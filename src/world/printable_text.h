#pragma once
// Text from peers (player names, chat) as the operator's outputs show it:
// the log, the console, the control socket, /who and /status. A byte that
// a terminal or a line-reading script would act on is written as `\xHH`
// (every byte below 0x20, 0x7f, and a byte that is not part of a valid
// UTF-8 character or that encodes a C1 control), and a backslash as `\\`,
// so one printed line is always one line and the original bytes can be read
// back. What clients receive is not touched.

#include <cstddef>

// Escaped form of at most this many input bytes, plus its NUL.
constexpr size_t PRINTABLE_INPUT_LIMIT = 1024;
constexpr size_t PRINTABLE_TEXT_SIZE = 4 * PRINTABLE_INPUT_LIMIT + 1;

// Writes the escaped form of `text` (its first PRINTABLE_INPUT_LIMIT bytes)
// into `out`, which holds `size` bytes, cutting it at a whole escape when
// it does not fit. Returns `out`.
char* EscapeForOperator(const char* text, char* out, size_t size);

// The escaped form of a text, for one printf argument.
class PrintableText {
public:
    explicit PrintableText(const char* text) { EscapeForOperator(text, text_, sizeof text_); }
    const char* c_str() const { return text_; }

private:
    char text_[PRINTABLE_TEXT_SIZE];
};
