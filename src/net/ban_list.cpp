#include "net/ban_list.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

namespace {
struct Ban {
    bool byAddress;
    uint32_t host;     // network byte order, when byAddress
    std::string name;  // when not byAddress
    time_t until;      // 0: never ends
    std::string reason;
};

std::mutex banLock;
std::vector<Ban> bans;  // banLock
std::string banFile;    // banLock

bool ReadTarget(const std::string& text, Ban& ban) {
    in_addr address;
    ban.byAddress = ::inet_pton(AF_INET, text.c_str(), &address) == 1;
    ban.host = ban.byAddress ? address.s_addr : 0;
    ban.name = ban.byAddress ? "" : text;
    return !text.empty();
}

std::string TargetText(const Ban& ban) {
    if (!ban.byAddress) return "name " + ban.name;
    char text[INET_ADDRSTRLEN];
    in_addr address{ban.host};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return std::string("address ") + text;
}

bool Expired(const Ban& ban, time_t now) { return ban.until != 0 && ban.until <= now; }

// One line of the file into `ban`; false with `why` set.
bool ParseLine(const std::string& line, Ban& ban, std::string* why) {
    std::istringstream in(line);
    std::string kind, value, untilWord, until, reasonWord;
    in >> kind >> value >> untilWord >> until;
    if (kind != "address" && kind != "name") {
        *why = "expected 'address' or 'name', not '" + kind + "'";
        return false;
    }
    if (value.empty() || untilWord != "until" || until.empty()) {
        *why = "expected 'KIND VALUE until TIME [reason TEXT]'";
        return false;
    }
    ReadTarget(value, ban);
    if ((kind == "address") != ban.byAddress) {
        *why = "'" + value + "' is not an IPv4 address" + (ban.byAddress ? " name" : "");
        return false;
    }
    if (until == "never") {
        ban.until = 0;
    } else {
        char* end = nullptr;
        errno = 0;
        const long long seconds = std::strtoll(until.c_str(), &end, 10);
        if (*end != '\0' || errno == ERANGE || seconds <= 0) {
            *why = "bad time '" + until + "': seconds since the epoch or 'never'";
            return false;
        }
        ban.until = static_cast<time_t>(seconds);
    }
    if (in >> reasonWord) {
        if (reasonWord != "reason") {
            *why = "expected 'reason' after the time, not '" + reasonWord + "'";
            return false;
        }
        std::getline(in >> std::ws, ban.reason);
    }
    return true;
}

// Writes every ban to a new file beside the ban file and renames it over
// it, so a reader never sees half a file. banLock held.
bool SaveLocked(std::string* error) {
    if (banFile.empty()) return true;
    const std::string temporary = banFile + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string text = "# bans of rts-server: KIND VALUE until TIME|never [reason TEXT]\n";
    for (const Ban& ban : bans) {
        text += TargetText(ban) + " until " + (ban.until ? std::to_string(ban.until) : "never");
        if (!ban.reason.empty()) text += " reason " + ban.reason;
        text += '\n';
    }
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fsync(fd) == 0;
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), banFile.c_str()) == 0;
    if (!ok) {
        *error = "bans: cannot write " + banFile + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
    }
    return ok;
}

// Names and reasons become one word or one line of the file: spaces in a
// name and line ends in a reason would break the format.
bool FitsTheFile(const std::string& text, bool oneWord) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f || (oneWord && c == ' ')) return false;
    return true;
}
}  // namespace

void SetBanFile(const char* path) {
    std::lock_guard<std::mutex> guard(banLock);
    banFile = path ? path : "";
}

const char* BanFile() {
    std::lock_guard<std::mutex> guard(banLock);
    static std::string copy;
    copy = banFile;
    return copy.c_str();
}

bool LoadBanFile(std::string* error) {
    std::string path;
    {
        std::lock_guard<std::mutex> guard(banLock);
        path = banFile;
    }
    if (path.empty()) return true;
    std::vector<Ban> read;
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        if (errno == ENOENT) {
            std::lock_guard<std::mutex> guard(banLock);
            bans.clear();
            return true;
        }
        *error = "bans: cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    char buffer[1024];
    int number = 0;
    bool ok = true;
    while (ok && std::fgets(buffer, sizeof buffer, file)) {
        ++number;
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        Ban ban;
        std::string why;
        if (!ParseLine(line, ban, &why)) {
            *error = "bans: " + path + " line " + std::to_string(number) + ": " + why;
            ok = false;
        } else {
            read.push_back(ban);
        }
    }
    std::fclose(file);
    if (!ok) return false;
    std::lock_guard<std::mutex> guard(banLock);
    bans = std::move(read);
    return true;
}

bool IsBanned(const HostAddress& host, const char* name, time_t now) {
    uint32_t ipv4 = 0;
    const bool hasIPv4 = IPv4OfHost(host, &ipv4);
    std::lock_guard<std::mutex> guard(banLock);
    for (const Ban& ban : bans) {
        if (Expired(ban, now)) continue;
        if (ban.byAddress ? hasIPv4 && ban.host == ipv4 : ban.name == name) return true;
    }
    return false;
}

bool AddBan(const char* target, int minutes, const char* reason, time_t now, std::string* error) {
    Ban ban;
    ReadTarget(target, ban);
    if (!FitsTheFile(target, true) || !FitsTheFile(reason, false)) {
        *error = "ban: a name without spaces or control bytes, a reason on one line";
        return false;
    }
    ban.until = minutes > 0 ? now + static_cast<time_t>(minutes) * 60 : 0;
    ban.reason = reason;
    std::lock_guard<std::mutex> guard(banLock);
    std::vector<Ban> kept;
    for (const Ban& b : bans)
        if (!Expired(b, now) && TargetText(b) != TargetText(ban)) kept.push_back(b);
    kept.push_back(ban);
    bans = std::move(kept);
    SaveLocked(error);
    return true;
}

bool RemoveBan(const char* target, std::string* error) {
    Ban wanted;
    ReadTarget(target, wanted);
    std::lock_guard<std::mutex> guard(banLock);
    const size_t before = bans.size();
    std::vector<Ban> kept;
    for (const Ban& b : bans)
        if (TargetText(b) != TargetText(wanted)) kept.push_back(b);
    if (kept.size() == before) return false;
    bans = std::move(kept);
    SaveLocked(error);
    return true;
}

std::string DescribeBans(time_t now) {
    std::lock_guard<std::mutex> guard(banLock);
    std::string out;
    for (const Ban& ban : bans) {
        if (Expired(ban, now)) continue;
        char until[32] = "never";
        if (ban.until) {
            tm utc;
            ::gmtime_r(&ban.until, &utc);
            std::strftime(until, sizeof until, "%Y-%m-%dT%H:%M:%SZ", &utc);
        }
        out += "ban: " + TargetText(ban) + " until " + until;
        if (!ban.reason.empty()) out += " reason " + ban.reason;
        out += '\n';
    }
    return out.empty() ? "no bans\n" : out;
}

int BanCount() {
    std::lock_guard<std::mutex> guard(banLock);
    return static_cast<int>(bans.size());
}
