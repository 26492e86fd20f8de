#include "server/http_head.h"

#include <strings.h>

#include <cstring>

bool FindHeader(const std::string& head, const char* name, std::string& value) {
    const size_t nameLength = std::strlen(name);
    size_t at = head.find('\n');
    while (at != std::string::npos && at + 1 < head.size()) {
        const size_t start = at + 1;
        const size_t end = head.find('\n', start);
        std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) return false;
        if (line.size() > nameLength && line[nameLength] == ':' &&
            strncasecmp(line.c_str(), name, nameLength) == 0) {
            value = line.substr(nameLength + 1);
            return true;
        }
        at = end;
    }
    return false;
}
