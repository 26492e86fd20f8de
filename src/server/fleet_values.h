#pragma once
// The values the fleet client exchanges with the sidecar, checked and
// shaped: label values in the cluster's label syntax, and map names from an
// allocation, which are outside input that becomes a file path.

#include <string>

// `text` as a label value: at most 63 characters of A-Z a-z 0-9 - _ . that
// begin and end with a letter or digit; other characters become '-'.
std::string LabelValue(const std::string& text);

// True when `name` may name a map file: 1..47 characters of A-Z a-z 0-9 - _
// (no path separator, no dot, so never a path outside maps/).
bool IsMapName(const std::string& name);

// `text` made safe for one log line: control bytes as '?', at most 64
// characters with "..." after a longer one.
std::string Printable(const std::string& text);
