#include "server/admin_actions.h"

#include <strings.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "console/console_thread.h"
#include "server/http_head.h"
#include "server/log_stream.h"
#include "world/printable_text.h"

namespace {
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The decoded value of `key` in a form body; false when it is absent or
// badly encoded.
bool FormField(const std::string& form, const std::string& key, std::string& value) {
    size_t at = 0;
    while (at <= form.size()) {
        size_t end = form.find('&', at);
        if (end == std::string::npos) end = form.size();
        const std::string pair = form.substr(at, end - at);
        const size_t equals = pair.find('=');
        if (pair.substr(0, equals) == key) {
            const std::string raw = equals == std::string::npos ? "" : pair.substr(equals + 1);
            value.clear();
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '+') {
                    value += ' ';
                } else if (raw[i] == '%') {
                    if (i + 2 >= raw.size()) return false;
                    const int high = HexValue(raw[i + 1]);
                    const int low = HexValue(raw[i + 2]);
                    if (high < 0 || low < 0) return false;
                    value += static_cast<char>(high * 16 + low);
                    i += 2;
                } else {
                    value += raw[i];
                }
            }
            return true;
        }
        at = end + 1;
    }
    return false;
}

// A console line is one line: a control byte would end it early or turn
// one action into two commands.
bool HasControlByte(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

bool AllOf(const std::string& text, const char* allowed) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr(allowed, c)) return false;
    return true;
}

bool ActionLineUnchecked(const std::string& name, const std::string& form, std::string& line,
                         std::string& error) {
    std::string value;
    if (HasControlByte(form)) {
        error = "control bytes are not allowed";
        return false;
    }
    const auto field = [&](const char* key, std::string& out) {
        if (!FormField(form, key, out)) return false;
        if (HasControlByte(out)) {
            error = "control bytes are not allowed";
            return false;
        }
        return true;
    };
    if (name == "reset" || name == "warmup") {
        line = "/" + name;
        return true;
    }
    if (name == "kick") {
        if (!field("slot", value) || value.size() != 1 || value[0] < '0' || value[0] > '7') {
            if (error.empty()) error = "kick needs slot=0..7";
            return false;
        }
        line = "/kick " + value;
        return true;
    }
    if (name == "say") {
        if (!field("text", value) || Trim(value).empty()) {
            if (error.empty()) error = "say needs text=...";
            return false;
        }
        line = "/say " + value;
        return true;
    }
    if (name == "load") {
        if (!field("map", value) || !AllOf(value, "_-") || value.size() > 47) {
            if (error.empty()) error = "load needs map=NAME (letters, digits, _ and -)";
            return false;
        }
        line = "/load " + value;
        return true;
    }
    if (name == "ban") {
        // The console splits its arguments at spaces: the target is one word.
        if (!field("target", value) || !AllOf(value, "_-.")) {
            if (error.empty()) error = "ban needs target=NAME|ADDRESS (one word)";
            return false;
        }
        line = "/ban " + value;
        std::string minutes;
        std::string reason;
        if (FormField(form, "minutes", minutes) && !minutes.empty()) {
            if (minutes.size() > 9 || minutes.find_first_not_of("0123456789") != std::string::npos) {
                error = "minutes must be a number";
                return false;
            }
            line += " " + minutes;
        }
        if (field("reason", reason) && !Trim(reason).empty()) {
            if (line.find(' ', 5) == std::string::npos) {
                error = "a reason needs minutes";
                return false;
            }
            line += " " + Trim(reason);
        }
        return error.empty();
    }
    error = "unknown action: try kick, ban, say, reset, warmup or load";
    return false;
}
}  // namespace

bool ReadAdminToken(const char* path, std::string& token, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    std::string line;
    std::getline(in, line);
    token = Trim(line);
    if (token.empty()) {
        error = "the file holds no token";
        return false;
    }
    for (const char c : token)
        if (c < 0x21 || c > 0x7e) {
            error = "the token may hold only printable ASCII without spaces";
            return false;
        }
    return true;
}

bool TokensMatch(const std::string& given, const std::string& expected) {
    // Every byte of `expected` is compared, whatever differs first.
    volatile unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference = static_cast<unsigned char>(difference | (g ^ static_cast<unsigned char>(expected[i])));
    }
    return difference == 0 && !expected.empty();
}

Authorization Authorize(const std::string& head, const std::string& token) {
    std::string line;
    if (!FindHeader(head, "authorization", line)) return Authorization::MISSING;
    const std::string value = Trim(line);
    if (value.size() < 7 || strncasecmp(value.c_str(), "bearer ", 7) != 0) return Authorization::WRONG;
    return TokensMatch(Trim(value.substr(7)), token) ? Authorization::GRANTED : Authorization::WRONG;
}

bool ActionLine(const std::string& name, const std::string& form, std::string& line, std::string& error) {
    if (!ActionLineUnchecked(name, form, line, error)) return false;
    if (line.size() >= CONSOLE_LINE_SIZE) {
        error = "too long for one console line";
        return false;
    }
    return true;
}
std::string RunAdminAction(Match& match, const std::string& line) {
    std::printf("admin: %s\n", PrintableText(line.c_str()).c_str());
    static OutputCapture answer;  // only the admin thread runs actions
    BeginOutputCapture(&answer);
    ConsoleState state{};
    RunLockedConsoleLine(match, state, line.c_str());
    EndOutputCapture();
    return std::string(answer.text, answer.overflow ? std::strlen(answer.text) : answer.length);
}
