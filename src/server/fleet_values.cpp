#include "server/fleet_values.h"

#include "data/map_file.h"

namespace {
bool Alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
constexpr size_t LABEL_VALUE_LIMIT = 63;
constexpr size_t PRINT_LIMIT = 64;
}  // namespace

std::string LabelValue(const std::string& text) {
    std::string out;
    for (const char c : text) out += Alphanumeric(c) || c == '-' || c == '_' || c == '.' ? c : '-';
    if (out.size() > LABEL_VALUE_LIMIT) out.resize(LABEL_VALUE_LIMIT);
    size_t begin = 0, end = out.size();
    while (begin < end && !Alphanumeric(out[begin])) ++begin;
    while (end > begin && !Alphanumeric(out[end - 1])) --end;
    return out.substr(begin, end - begin);
}

bool IsMapName(const std::string& name) {
    if (name.empty() || name.size() > static_cast<size_t>(MAX_MAP_NAME_LENGTH)) return false;
    for (const char c : name)
        if (!Alphanumeric(c) && c != '-' && c != '_') return false;
    return true;
}

std::string Printable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < PRINT_LIMIT; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    if (text.size() > PRINT_LIMIT) out += "...";
    return out;
}
