/*
 * Cuts '#'-separated text into tokens by walking one pointer forward: skip separators, copy a
 * token, repeat until the NUL. The helpers share no state; the token buffers belong to the
 * function that calls them.
 */
#include "net/parse_message.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
// Copies the token that starts at `text` (at most TOKEN_SIZE - 1 characters)
// into `out` and returns the position after the whole token.
const char* TakeToken(const char* text, char* out) {
    int length = 0;
    while (*text != '\0' && *text != '#') {
        // Characters past the limit are stepped over but not stored: a 300-character token keeps
        // 255, and the returned position still lies at its end.
        if (length < TOKEN_SIZE - 1) out[length++] = *text;
        ++text;
    }
    out[length] = '\0';
    return text;
}

const char* SkipSeparators(const char* text) {
    while (*text == '#') ++text;
    return text;
}
}  // namespace

ParsedMessage ParseMessage(const char* text, int slot) {
    ParsedMessage message;
    message.slot = slot;
    message.code[0] = '\0';
    // Emptied up front, so that stopping early leaves valid empty strings in the remaining fields.
    for (auto& field : message.fields) field[0] = '\0';
    if (!text) return message;
    text = SkipSeparators(text);
    if (*text == '\0') return message;
    text = TakeToken(text, message.code);
    for (auto& field : message.fields) {
        text = SkipSeparators(text);
        if (*text == '\0') break;
        text = TakeToken(text, field);
    }
    return message;
}

int32_t FieldNumber(const char* field) {
    const long value = std::strtol(field, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int ReadNumberList(const char* text, int32_t* numbers, int capacity) {
    char token[TOKEN_SIZE];
    int count = 0;
    text = SkipSeparators(text);
    // With capacity 2, "5##7#9" stores 5 and 7 and leaves 9 unread.
    while (*text != '\0' && count < capacity) {
        text = TakeToken(text, token);
        numbers[count++] = FieldNumber(token);
        text = SkipSeparators(text);
    }
    return count;
}
