#pragma once
// Cuts the server's TCP byte stream into texts. Every text ends with a NUL
// except the start position, which always reads "12345#x#y#" and ends at
// its third '#'. A receive may carry several texts, and a text may be split
// across receives, so bytes are kept until a whole text is there.

#include <optional>
#include <string>
#include <string_view>

namespace client {

class TcpFramer {
public:
    void Feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next whole text without its NUL, or nothing until more bytes come.
    std::optional<std::string> Next();
    size_t pendingBytes() const { return buffer_.size(); }

private:
    std::string buffer_;
    size_t read_ = 0;  // bytes of buffer_ already handed out
};

// The text of one datagram: its bytes up to the first NUL.
std::string DatagramText(std::string_view datagram);

}  // namespace client
