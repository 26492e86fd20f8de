#include "server/records_http.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {
std::atomic<const char*> recordsDirectory{nullptr};

RecordsAnswer Text(int code, const char* reason, std::string body) {
    return RecordsAnswer{code, reason, "text/plain; charset=utf-8", std::move(body)};
}
}  // namespace

void SetRecordsDirectory(const char* directory) { recordsDirectory.store(directory); }

bool IsRecordName(const std::string& name) {
    if (name.size() < 5 || name.size() > 128 || name[0] == '.' ||
        name.compare(name.size() - 4, 4, ".rec") != 0)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.';
    });
}

RecordsAnswer AnswerRecords(const std::string& target) {
    const char* directory = recordsDirectory.load();
    if (!directory) return Text(404, "Not Found", "no records: the server runs without --records\n");
    if (target == "/records" || target == "/records/") {
        std::vector<std::pair<std::string, long long>> found;
        if (DIR* d = ::opendir(directory)) {
            while (const dirent* entry = ::readdir(d)) {
                const std::string name = entry->d_name;
                struct stat info {};
                if (!IsRecordName(name) ||
                    ::fstatat(::dirfd(d), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISREG(info.st_mode))
                    continue;
                found.emplace_back(name, static_cast<long long>(info.st_size));
            }
            ::closedir(d);
        }
        std::sort(found.begin(), found.end());
        std::string body = "{\"records\":[";
        for (size_t i = 0; i < found.size(); ++i)
            body += (i ? ",{\"name\":\"" : "{\"name\":\"") + found[i].first +
                    "\",\"bytes\":" + std::to_string(found[i].second) + "}";
        return RecordsAnswer{200, "OK", "application/json", body + "]}\n"};
    }
    const std::string name = target.substr(std::string("/records/").size());
    if (!IsRecordName(name)) return Text(404, "Not Found", "not a record name\n");
    const std::string path = std::string(directory) + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) ::close(fd);
        return Text(404, "Not Found", "no such record\n");
    }
    std::string body;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        body.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return RecordsAnswer{200, "OK", "text/plain; charset=utf-8", std::move(body)};
}
