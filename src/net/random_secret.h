#pragma once
// Unguessable per-seat secrets (UDP tokens, rejoin secrets): 128 bits from
// the kernel's random source as 32 hex digits, compared in constant time so
// a wrong guess tells nothing about the right one. They are never logged.

constexpr int SECRET_TEXT_SIZE = 33;  // 32 hex digits and a NUL

// False (and "" in `out`) when the kernel gave no random bytes.
bool MakeSecret(char out[SECRET_TEXT_SIZE]);
// True when `given` is exactly the non-empty `secret`.
bool SecretMatches(const char* secret, const char* given);
