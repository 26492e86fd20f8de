// Requests to the admin endpoint from anyone who can reach it: any bytes as
// a request, answered without a token (so no action runs), and any action
// name and form turned into a console line, which must stay one line of a
// command the action names.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "console/console_line.h"
#include "fuzz_world.h"
#include "server/admin_actions.h"
#include "server/admin_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Match* match = [] {
        fuzz::InitProcess();
        return new Match;
    }();
    static bool reset = (fuzz::ResetState(*match), true);
    (void)reset;
    const std::string input(reinterpret_cast<const char*>(data), size);

    static const AllowedHosts hosts{"127.0.0.1", {"rts.example"}};
    static const std::string noToken;
    const std::string answer =
        AnswerAdminRequest(*match, input, hosts, AdminRequestContext{&noToken, false, nullptr});
    fuzz::Require(answer.rfind("HTTP/1.1 ", 0) == 0, "every request is answered");
    const size_t space = input.find(' ');
    const bool actionTarget = space != std::string::npos && input.compare(space + 1, 8, "/action/") == 0;
    fuzz::Require(!actionTarget || answer.rfind("HTTP/1.1 200", 0) != 0, "no action without a token");

    // "NAME\nFORM"
    const size_t split = input.find('\n');
    std::string line;
    std::string error;
    const std::string name = input.substr(0, split);
    if (ActionLine(name, split == std::string::npos ? "" : input.substr(split + 1), line, error)) {
        fuzz::Require(line.size() < CONSOLE_LINE_SIZE, "one console line");
        fuzz::Require(line.rfind("/" + name, 0) == 0, "the command the action names");
        for (const char c : line)
            fuzz::Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "no control byte");
    }
    return 0;
}
