#pragma once
// Splitting a received text into its code and fields, and reading the
// number lists of the client orders.

#include <cstdint>

constexpr int TOKEN_SIZE = 256;  // 255 characters + NUL
constexpr int MESSAGE_FIELDS = 4;

struct ParsedMessage {
    int32_t slot;                             // slot of the connection the text came on
    char code[TOKEN_SIZE];                    // first token
    char fields[MESSAGE_FIELDS][TOKEN_SIZE];  // tokens 2..5, empty when absent
};

// Tokens are maximal runs of characters other than '#': empty fields vanish,
// tokens beyond the fifth are ignored, and a token longer than 255
// characters keeps its first 255 (the rest of it is dropped, not carried
// into the next field).
ParsedMessage ParseMessage(const char* text, int slot);

// A field or code read as a decimal number: leading blanks and a sign
// allowed, 0 when it does not begin with a number; values beyond 32 bits
// saturate.
int32_t FieldNumber(const char* field);

// Reads up to `capacity` numbers from a '#'-separated list in the same
// token manner; returns how many were read.
int ReadNumberList(const char* text, int32_t* numbers, int capacity);
