// What the fleet sidecar answers, as the fleet client reads it: any bytes,
// cut anywhere, through the HTTP answer reader, the watch stream's object
// splitter and the GameServer reader; nothing read may exceed what came in.

#include <cstdint>
#include <string>

#include "server/gameserver_json.h"
#include "server/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t cut = data[0] % size;  // the transport splits the answer here
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    const size_t length = size - 1;
    HttpAnswerReader reader;
    std::string body;
    if (reader.Feed(bytes, cut < length ? cut : length, body) && cut < length)
        reader.Feed(bytes + cut, length - cut, body);
    if (body.size() > length) __builtin_trap();

    JsonObjectSplitter splitter;
    splitter.Feed(body.data(), body.size() / 2);
    splitter.Feed(body.data() + body.size() / 2, body.size() - body.size() / 2);
    std::string object;
    while (splitter.Next(object)) {
        if (object.size() > body.size()) __builtin_trap();
        GameServerView view;
        ReadGameServer(object, view);
    }
    GameServerView view;
    ReadGameServer(std::string(bytes, length), view);
    return 0;
}
