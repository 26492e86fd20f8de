#pragma once
// The page served on GET / of the admin endpoint: src/server/web/index.html,
// embedded at build time, so nothing is installed beside the binary.

#include <string_view>

std::string_view WebPage();
