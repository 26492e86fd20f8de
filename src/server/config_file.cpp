#include "server/config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "data/map_file.h"
#include "server/server_options.h"

namespace {
constexpr size_t TEXT_LIMIT = 200;  // fits a chat line with its sender

bool PlainText(const std::string& value, std::string* why) {
    if (value.size() > TEXT_LIMIT) {
        *why = "longer than " + std::to_string(TEXT_LIMIT) + " characters";
        return false;
    }
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f || c == '#') {
            *why = "holds '#' or a control character";
            return false;
        }
    return true;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

struct Key {
    const char* name;
    bool (*set)(const std::string&, ServerOptions&, std::string*);
    bool GivenOptions::*given;
};
constexpr Key KEYS[] = {
    {"server_name", SetServerName, &GivenOptions::serverName},
    {"motd", SetMotd, &GivenOptions::motd},
    {"password", SetPassword, &GivenOptions::password},
    {"max_players", SetMaxPlayers, &GivenOptions::maxPlayers},
    {"maps", SetMaps, &GivenOptions::maps},
    {"ban_file", SetBanFile, &GivenOptions::banFile},
};
}  // namespace

bool SetServerName(const std::string& value, ServerOptions& out, std::string* why) {
    if (value.empty()) {
        *why = "is empty";
        return false;
    }
    if (!PlainText(value, why)) return false;
    out.serverName = value;
    return true;
}

bool SetMotd(const std::string& value, ServerOptions& out, std::string* why) {
    if (!PlainText(value, why)) return false;
    out.motd = value;
    return true;
}

bool SetPassword(const std::string& value, ServerOptions& out, std::string* why) {
    if (value.empty() || !PlainText(value, why)) {
        if (value.empty()) *why = "is empty";
        return false;
    }
    out.password = value;
    return true;
}

bool SetMaxPlayers(const std::string& value, ServerOptions& out, std::string* why) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno == ERANGE || n < 1 || n > MAX_PLAYERS) {
        *why = "needs a number 1.." + std::to_string(MAX_PLAYERS);
        return false;
    }
    out.maxPlayers = static_cast<int>(n);
    return true;
}

bool SetMaps(const std::string& value, ServerOptions& out, std::string* why) {
    std::vector<std::string> maps;
    size_t start = 0;
    while (start <= value.size()) {
        const size_t comma = value.find(',', start);
        const std::string name =
            Trim(value.substr(start, comma == std::string::npos ? comma : comma - start));
        if (name.empty() || name.size() > MAX_MAP_NAME_LENGTH || name.find('/') != std::string::npos ||
            name.find_first_of(" \t#") != std::string::npos) {
            *why = "needs map names separated by commas (no '/', at most " +
                   std::to_string(MAX_MAP_NAME_LENGTH) + " characters each)";
            return false;
        }
        maps.push_back(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    out.maps = maps;
    return true;
}

bool SetBanFile(const std::string& value, ServerOptions& out, std::string* why) {
    if (value.empty()) {
        *why = "is empty";
        return false;
    }
    out.banFile = value;
    return true;
}

bool ApplyConfigFile(const char* path, ServerOptions& out, const GivenOptions& given) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "config: cannot read %s: %s\n", path, std::strerror(errno));
        return false;
    }
    std::set<std::string> seen;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#') continue;
        const size_t equals = text.find('=');
        const std::string key = Trim(text.substr(0, equals));
        auto fail = [&](const std::string& why) {
            std::fprintf(stderr, "config: %s line %d key %s: %s\n", path, number,
                         key.empty() ? "(none)" : key.c_str(), why.c_str());
            return false;
        };
        if (equals == std::string::npos) return fail("expected 'key = value'");
        const Key* known = nullptr;
        for (const Key& k : KEYS)
            if (key == k.name) known = &k;
        if (!known) return fail("unknown key");
        if (!seen.insert(key).second) return fail("given twice");
        if (given.*(known->given)) continue;  // the command line wins
        ServerOptions scratch = out;
        std::string why;
        if (!known->set(Trim(text.substr(equals + 1)), scratch, &why)) return fail("bad value: " + why);
        out = scratch;
    }
    return true;
}
