#include "data/token_reader.h"

#include "data/regular_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
// The cast matters where char is signed: std::isspace is undefined for negative values other than
// EOF.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool TokenReader::Open(const char* path, bool* notRegular) {
    bool irregular = false;
    FILE* file = OpenRegularFile(path, &irregular);
    if (notRegular) *notRegular = irregular;
    if (!file) return false;
    text_.clear();
    pos_ = 0;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text_.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

void TokenReader::SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
}

bool TokenReader::AtEnd() {
    SkipSpace();
    return pos_ >= text_.size();
}

bool TokenReader::ReadToken(char out[MAX_TOKEN_LENGTH + 1]) {
    SkipSpace();
    if (pos_ >= text_.size()) return false;
    int length = 0;
    while (pos_ < text_.size() && !IsSpace(text_[pos_])) {
        // Characters past the limit are skipped but not stored: a token of 50 leaves 43 in out,
        // and the next read starts after all 50.
        if (length < MAX_TOKEN_LENGTH) out[length++] = text_[pos_];
        ++pos_;
    }
    out[length] = '\0';
    return true;
}

bool TokenReader::ReadInt(int32_t& out) {
    SkipSpace();
    size_t p = pos_;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    // A lone sign ends here with pos_ still in front of it.
    if (p >= text_.size() || !IsDigit(text_[p])) return false;
    int64_t value = 0;
    while (p < text_.size() && IsDigit(text_[p])) {
        value = value * 10 + (text_[p++] - '0');
        // The cap lies outside the int32_t range on both sides, so the clamps below still give the
        // right limit, and the next multiplication by 10 cannot overflow int64_t.
        if (value > (int64_t{1} << 32)) value = int64_t{1} << 32;  // saturate, keep reading
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) value = std::numeric_limits<int32_t>::min();
    out = static_cast<int32_t>(value);
    pos_ = p;
    return true;
}

bool TokenReader::ReadReal(float& out) {
    SkipSpace();
    size_t p = pos_;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
    size_t digits = 0;
    while (p < text_.size() && IsDigit(text_[p])) ++p, ++digits;
    if (p < text_.size() && text_[p] == '.') {
        ++p;
        while (p < text_.size() && IsDigit(text_[p])) ++p, ++digits;
    }
    // Digits on both sides of the point count together, so "5." and ".5" are numbers and "." is
    // not.
    if (digits == 0) return false;
    if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
        size_t q = p + 1;
        if (q < text_.size() && (text_[q] == '+' || text_[q] == '-')) ++q;
        // An exponent without digits is not part of the number: "2e+" reads as 2 and leaves "e+".
        if (q < text_.size() && IsDigit(text_[q])) {
            while (q < text_.size() && IsDigit(text_[q])) ++q;
            p = q;
        }
    }
    // Only the scanned characters reach strtof, so it cannot take more than pos_ advances: "0x10"
    // gives 0 and leaves "x10".
    const std::string number = text_.substr(pos_, p - pos_);
    out = std::strtof(number.c_str(), nullptr);
    pos_ = p;
    return true;
}
