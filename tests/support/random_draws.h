#pragma once
// Draws for tests that build random worlds from a fixed seed, so a failing
// case comes back on every run.

#include <random>

using Random = std::mt19937;

inline int Uniform(Random& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

inline bool Chance(Random& random, double p) {
    return std::uniform_real_distribution<double>(0, 1)(random) < p;
}
