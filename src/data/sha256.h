#pragma once
// SHA-256 of the files a client must share with the server (the map, the
// unit types), so a client can tell before a match that it reads the same.

#include <cstddef>
#include <cstdint>

constexpr int SHA256_HEX_SIZE = 65;  // 64 hex digits and a NUL

class Sha256 {
public:
    Sha256();
    void Add(const void* data, size_t size);
    // The digest as 64 lowercase hex digits; the object is spent after it.
    void FinishHex(char out[SHA256_HEX_SIZE]);

private:
    void Block(const uint8_t* block);
    uint32_t state_[8];
    uint8_t buffer_[64];
    uint64_t length_ = 0;  // bytes added
    size_t buffered_ = 0;
};

// The digest of a whole file; false (and "" in `out`) when it cannot be read.
bool Sha256OfFile(const char* path, char out[SHA256_HEX_SIZE]);
