#pragma once
// Reading an HTTP request's head: its header lines after the request line,
// up to the empty line that ends it.

#include <string>

// The text after the colon of the first header line named `name` (its
// letters in any case, `name` given in lower case), untrimmed. False when
// no such line comes before the head's end.
bool FindHeader(const std::string& head, const char* name, std::string& value);
