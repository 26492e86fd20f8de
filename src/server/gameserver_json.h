#pragma once
// What the fleet client reads of the sidecar's GameServer JSON, and the
// small JSON texts it writes. The sidecar's answers are outside input: a
// malformed text is refused whole, never half read.

#include <map>
#include <string>

struct GameServerView {
    std::string state;                               // status.state, e.g. "Ready", "Allocated"
    std::map<std::string, std::string> annotations;  // object_meta.annotations
    std::map<std::string, std::string> labels;       // object_meta.labels
};

// Reads one GameServer object, bare (GET /gameserver) or wrapped as
// {"result": {...}} (one message of GET /watch/gameserver). False when the
// text is not JSON or holds no GameServer.
bool ReadGameServer(const std::string& json, GameServerView& out);

// {"key":"KEY","value":"VALUE"} with both strings escaped.
std::string KeyValueBody(const std::string& key, const std::string& value);

// Cuts a stream of JSON objects (the watch answer, with or without line
// breaks between them, split anywhere by the transport) into whole objects.
class JsonObjectSplitter {
public:
    void Feed(const char* bytes, size_t length);
    // Moves the next whole top-level object into `out`; false when none is
    // complete yet.
    bool Next(std::string& out);

private:
    std::string pending_;  // bytes after the last whole object
    size_t scanned_ = 0;   // of pending_, read by the scanner
    int depth_ = 0;
    bool inString_ = false;
    bool escaped_ = false;
    size_t start_ = std::string::npos;  // where the current object began
};
