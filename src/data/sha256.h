#pragma once
// SHA-256 of a byte string or a file, as lowercase hex: a record names the
// exact map, unit-type and settings files a match was played with.

#include <string>
#include <string_view>

std::string Sha256Hex(std::string_view bytes);
// Empty when the file cannot be read.
std::string Sha256OfFile(const std::string& path);
