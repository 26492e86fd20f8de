// The digest against published test vectors whose padding ends on and
// around a block boundary, and a long input.

#include "data/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {
TEST(Sha256Test, PublishedVectorsAroundTheBlockBoundary) {
    const struct {
        std::string data;
        const char* digest;
    } cases[] = {
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: padding needs a second
                                                                      // block
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Sha256Hex(c.data), c.digest) << c.data.size() << " bytes";
}
}  // namespace
