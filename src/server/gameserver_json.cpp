#include "server/gameserver_json.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace {
// A JSON value as far as the GameServer needs it: objects and strings are
// kept, everything else is checked and dropped.
struct Json {
    enum Kind { OTHER, STRING, OBJECT } kind = OTHER;
    std::string text;
    std::vector<std::string> keys;  // of an object, in order
    std::vector<Json> values;       // keys[i]'s value

    const Json* Member(const char* name) const {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == name) return &values[i];
        return nullptr;
    }
};

constexpr int MAX_DEPTH = 32;
constexpr size_t MAX_OBJECT_BYTES = 1 << 20;  // deeper texts are refused, so recursion stays bounded

class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    bool Document(Json& out) {
        if (!Value(out, 0)) return false;
        Space();
        return at_ == s_.size();
    }

private:
    void Space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    bool Take(char c) {
        Space();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool Word(const char* word) {
        for (const char* w = word; *w; ++w, ++at_)
            if (at_ >= s_.size() || s_[at_] != *w) return false;
        return true;
    }
    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    void PutUtf8(unsigned code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    bool String(std::string& out) {
        if (!Take('"')) return false;
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size()) return false;
            const char e = s_[at_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    if (at_ + 4 > s_.size()) return false;
                    unsigned code = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int h = Hex(s_[at_++]);
                        if (h < 0) return false;
                        code = code * 16 + static_cast<unsigned>(h);
                    }
                    PutUtf8(code, out);  // a surrogate half stays as it is: only compared, never shown raw
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
    bool Number() {
        const size_t begin = at_;
        while (at_ < s_.size() &&
               (std::string_view("+-.eE0123456789").find(s_[at_]) != std::string_view::npos))
            ++at_;
        return at_ > begin;
    }
    bool Value(Json& out, int depth) {
        if (depth > MAX_DEPTH) return false;
        Space();
        if (at_ >= s_.size()) return false;
        const char c = s_[at_];
        if (c == '"') {
            out.kind = Json::STRING;
            return String(out.text);
        }
        if (c == '{') {
            ++at_;
            out.kind = Json::OBJECT;
            if (Take('}')) return true;
            do {
                std::string key;
                Json value;
                if (!String(key) || !Take(':') || !Value(value, depth + 1)) return false;
                out.keys.push_back(std::move(key));
                out.values.push_back(std::move(value));
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            ++at_;
            if (Take(']')) return true;
            do {
                Json item;
                if (!Value(item, depth + 1)) return false;
            } while (Take(','));
            return Take(']');
        }
        if (c == 't') return Word("true");
        if (c == 'f') return Word("false");
        if (c == 'n') return Word("null");
        return Number();
    }

    const std::string& s_;
    size_t at_ = 0;
};

void ReadStrings(const Json* object, std::map<std::string, std::string>& out) {
    if (!object || object->kind != Json::OBJECT) return;
    for (size_t i = 0; i < object->keys.size(); ++i)
        if (object->values[i].kind == Json::STRING) out[object->keys[i]] = object->values[i].text;
}

void Escape(const std::string& text, std::string& out) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
            out += code;
        } else {
            out += c;
        }
    }
    out += '"';
}
}  // namespace

bool ReadGameServer(const std::string& json, GameServerView& out) {
    Json document;
    if (!Parser(json).Document(document) || document.kind != Json::OBJECT) return false;
    const Json* server = &document;
    if (const Json* result = document.Member("result")) server = result;
    if (server->kind != Json::OBJECT) return false;
    const Json* meta = server->Member("object_meta");
    const Json* status = server->Member("status");
    if (!meta && !status) return false;
    out = GameServerView{};
    if (status && status->kind == Json::OBJECT)
        if (const Json* state = status->Member("state"); state && state->kind == Json::STRING)
            out.state = state->text;
    if (meta && meta->kind == Json::OBJECT) {
        ReadStrings(meta->Member("annotations"), out.annotations);
        ReadStrings(meta->Member("labels"), out.labels);
    }
    return true;
}

std::string KeyValueBody(const std::string& key, const std::string& value) {
    std::string out = "{\"key\":";
    Escape(key, out);
    out += ",\"value\":";
    Escape(value, out);
    out += '}';
    return out;
}

void JsonObjectSplitter::Feed(const char* bytes, size_t length) {
    pending_.append(bytes, length);
    if (pending_.size() > MAX_OBJECT_BYTES) *this = JsonObjectSplitter{};  // no GameServer is that large
}

bool JsonObjectSplitter::Next(std::string& out) {
    for (; scanned_ < pending_.size(); ++scanned_) {
        const char c = pending_[scanned_];
        if (inString_) {
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                inString_ = false;
            continue;
        }
        if (depth_ == 0 && c != '{') continue;  // line breaks and stray bytes between objects
        if (c == '"') {
            inString_ = true;
        } else if (c == '{') {
            if (depth_++ == 0) start_ = scanned_;
        } else if (c == '}' && --depth_ == 0) {
            out = pending_.substr(start_, scanned_ + 1 - start_);
            pending_.erase(0, scanned_ + 1);
            scanned_ = 0;
            start_ = std::string::npos;
            return true;
        }
    }
    if (depth_ == 0) {  // nothing of an object kept
        pending_.clear();
        scanned_ = 0;
    }
    return false;
}
