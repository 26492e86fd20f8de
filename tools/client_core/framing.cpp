/*
 * Keeps a read position in the collected bytes and hands out one copied text per call, choosing
 * the end rule by how the unread part begins.
 */
#include "client_core/framing.h"

namespace client {

namespace {
constexpr std::string_view kStartPosition = "12345#";
}

std::optional<std::string> TcpFramer::Next() {
    std::string_view rest(buffer_);
    rest.remove_prefix(read_);
    size_t end = std::string_view::npos;
    size_t skip = 1;  // the NUL after the text
    if (rest.substr(0, kStartPosition.size()) == kStartPosition) {
        int hashes = 0;
        for (size_t i = 0; i < rest.size(); ++i)
            if (rest[i] == '#' && ++hashes == 3) {
                end = i + 1;
                skip = 0;
                break;
            }
    } else {
        end = rest.find('\0');
    }
    if (end == std::string_view::npos) return std::nullopt;
    std::string text(rest.substr(0, end));
    read_ += end + skip;
    // Dropping used bytes only now and then avoids shifting the buffer for each short text.
    if (read_ == buffer_.size() || read_ > 4096) {
        buffer_.erase(0, read_);
        read_ = 0;
    }
    return text;
}

std::string DatagramText(std::string_view datagram) {
    return std::string(datagram.substr(0, datagram.find('\0')));
}

}  // namespace client
