#include "world/printable_text.h"

#include <cstdio>
#include <cstring>

namespace {
// Length of the valid UTF-8 character at `p` (at most `left` bytes), or 0
// when the byte does not start one. C1 controls (U+0080..U+009F) count as
// invalid: some terminals act on them.
size_t Utf8Length(const unsigned char* p, size_t left) {
    const unsigned char lead = p[0];
    size_t length;
    unsigned char low = 0x80, high = 0xbf;  // the allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        if (lead == 0xc2) low = 0xa0;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (length > left || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xbf) return 0;
    return length;
}
}  // namespace

char* EscapeForOperator(const char* text, char* out, size_t size) {
    if (size == 0) return out;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    const size_t length = strnlen(text, PRINTABLE_INPUT_LIMIT);
    size_t used = 0;
    for (size_t i = 0; i < length;) {
        char piece[5];
        size_t pieceLength;
        const unsigned char c = in[i];
        size_t consumed = 1;
        if (c == '\\') {
            std::memcpy(piece, "\\\\", 2);
            pieceLength = 2;
        } else if (c >= 0x20 && c < 0x7f) {
            piece[0] = static_cast<char>(c);
            pieceLength = 1;
        } else if (const size_t character = c >= 0x80 ? Utf8Length(in + i, length - i) : 0; character > 0) {
            std::memcpy(piece, in + i, character);
            pieceLength = character;
            consumed = character;
        } else {
            std::snprintf(piece, sizeof piece, "\\x%02x", c);
            pieceLength = 4;
        }
        if (used + pieceLength >= size) break;
        std::memcpy(out + used, piece, pieceLength);
        used += pieceLength;
        i += consumed;
    }
    out[used] = '\0';
    return out;
}
