#pragma once
// Whitespace-separated tokens and numbers read from a text file, as the
// configuration files use them. A token longer than MAX_TOKEN_LENGTH is
// consumed whole and cut to its first MAX_TOKEN_LENGTH characters. A number
// read where none stands stores nothing and consumes only white space, so
// the text there is read next as a token.

#include <cstdint>
#include <string>

constexpr int MAX_TOKEN_LENGTH = 43;

class TokenReader {
public:
    // Reads the whole file; false when it cannot be opened or read, or is
    // no regular file (then `notRegular`, when given, is set).
    bool Open(const char* path, bool* notRegular = nullptr);
    void UseText(std::string text) {
        text_ = std::move(text);
        pos_ = 0;
    }

    bool AtEnd();  // only white space remains
    bool ReadToken(char out[MAX_TOKEN_LENGTH + 1]);
    bool ReadInt(int32_t& out);  // optional sign, decimal digits
    bool ReadReal(float& out);   // sign, digits, fraction, exponent

private:
    void SkipSpace();
    std::string text_;
    size_t pos_ = 0;
};
