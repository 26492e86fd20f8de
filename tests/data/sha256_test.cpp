// The digest against published test vectors, including inputs that end
// on and around a block boundary and input added in pieces.

#include "data/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::string Digest(const std::string& data, size_t piece) {
    Sha256 hash;
    for (size_t at = 0; at < data.size(); at += piece)
        hash.Add(data.data() + at, std::min(piece, data.size() - at));
    char out[SHA256_HEX_SIZE];
    hash.FinishHex(out);
    return out;
}

TEST(Sha256Test, PublishedVectors) {
    const struct {
        std::string data;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{1000}}) {
            if (piece == 1 && c.data.size() > 1000) continue;
            EXPECT_EQ(Digest(c.data, piece), c.digest) << c.data.size() << " bytes in pieces of " << piece;
        }
}
}  // namespace
