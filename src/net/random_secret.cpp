#include "net/random_secret.h"

#include <sys/random.h>

#include <cstdio>
#include <cstring>

bool MakeSecret(char out[SECRET_TEXT_SIZE]) {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) {
            out[0] = '\0';
            return false;
        }
        got += static_cast<size_t>(n);
    }
    for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(out + 2 * i, 3, "%02x", bytes[i]);
    return true;
}

bool SecretMatches(const char* secret, const char* given) {
    const size_t length = std::strlen(secret);
    if (length == 0 || std::strlen(given) != length) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < length; ++i) difference |= static_cast<unsigned char>(secret[i] ^ given[i]);
    return difference == 0;
}
