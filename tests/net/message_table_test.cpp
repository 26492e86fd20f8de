// The message table of docs/messages.tsv against the server itself: every
// server example is exactly what the server's formatting makes of its
// values, every client example parses as the message it names, and every
// message code of the protocol has a row.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "net/parse_message.h"
#include "net/protocol.h"
#include "net/texts.h"
#include "net/watcher_texts.h"
#include "rules/orders.h"

namespace {
struct Row {
    std::string code, direction, channel, capability, fields, example;
};

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

std::vector<Row> ReadTable() {
    std::ifstream in(std::string(RTS_SOURCE_DIR) + "/docs/messages.tsv");
    std::vector<Row> rows;
    std::string line;
    bool header = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto cells = Split(line, '\t');
        EXPECT_EQ(cells.size(), 6u) << line;
        if (cells.size() != 6) continue;
        if (!header) {
            header = true;  // the column names
            continue;
        }
        rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4], cells[5]});
    }
    return rows;
}

int Number(const std::string& token) { return std::stoi(token); }

InputResult RefusalNamed(const std::string& name) {
    for (int r = 0; r <= static_cast<int>(InputResult::kTooFar); ++r)
        if (name == RefusalName(static_cast<InputResult>(r))) return static_cast<InputResult>(r);
    ADD_FAILURE() << "no reason " << name;
    return InputResult::kBlocked;
}

// The server's own text for the values of the example.
std::string Reformat(const Row& row) {
    const std::string& e = row.example;
    const auto t = Split(e, '#');
    char out[2 * MSG_BUFFER_SIZE];
    const int size = sizeof out;
    const std::string& code = row.code;
    if (code == "!UDPTEST!") return UDP_PROBE;
    if (code == "1000")
        FormatMessage(out, size, MSG_HELLO, Number(t[1]), Number(t[2]), t[3].c_str(), nullptr);
    if (code == "U") {
        char names[MAX_PLAYERS][PLAYER_NAME_SIZE];
        for (int slot = 0; slot < MAX_PLAYERS; ++slot)
            std::snprintf(names[slot], PLAYER_NAME_SIZE, "%s", t[3 + 2 * slot].c_str());
        FormatUserList(out, size, Number(t[1]), names);
    }
    if (code == "1") {
        const std::string sender = t[3], line = t[4];
        const std::string waiting = "waiting for players: ";
        if (sender == READY_SENDER)
            FormatReadyNotice(out, size, line.substr(0, line.find(' ')).c_str(),
                              line.find("NOT") == std::string::npos);
        else if (sender == CONSOLE_SENDER)
            FormatConsoleNotice(out, size, line.c_str());
        else if (sender == LOBBY_SENDER)
            FormatWaitingForPlayers(
                out, size, line.substr(waiting.size(), line.find("type /ready!") - waiting.size()).c_str());
        else
            FormatChat(out, size, sender.c_str(), line.c_str());
    }
    if (code == "99")
        FormatUnitCreated(out, size, {Number(t[1]), Number(t[2])}, Number(t[3]), Number(t[4]), Number(t[5]));
    if (code == "100") FormatUnitDied(out, size, Number(t[1]));
    if (code == "9999") FormatReset(out, size);
    if (code == "12345") FormatStartPosition(out, size, {Number(t[1]), Number(t[2])});
    if (code == "20000" || code == "20001") FormatMatchResult(out, size, Number(code));
    if (code == "M") {
        std::string update;
        size_t at = 1;
        char part[64];
        const int moves = Number(t[at++]);
        FormatMoveListHead(part, sizeof part, moves);
        update += part;
        for (int i = 0; i < moves; ++i, at += 3) {
            FormatMoveEntry(part, sizeof part, Number(t[at]), Number(t[at + 1]), Number(t[at + 2]));
            update += part;
        }
        ++at;  // "H"
        const int hits = Number(t[at++]);
        FormatHitListHead(part, sizeof part, hits);
        update += part;
        for (int i = 0; i < hits; ++i, at += 2) {
            FormatHitEntry(part, sizeof part, Number(t[at]), Number(t[at + 1]));
            update += part;
        }
        if (t[at] == "P") {  // a spectator's update: every used seat's balance
            const int count = Number(t[at + 1]);
            std::vector<int> seats, resources;
            for (int i = 0; i < count; ++i) {
                seats.push_back(Number(t[at + 2 + 2 * i]));
                resources.push_back(Number(t[at + 3 + 2 * i]));
            }
            FormatSpectatorUpdate(out, size, update.c_str(), count, seats.data(), resources.data());
        } else {
            ++at;  // "R"
            FormatWorldUpdate(out, size, update.c_str(), Number(t[at]), Number(t[at + 1]));
        }
    }
    if (code == "1201")
        FormatHandshakeAnswer(out, size, Number(t[1]), t[2].c_str(),
                              t[3].substr(std::string("rts-server ").size()).c_str(), t[4].c_str(),
                              Number(t[5]), t[6] == "-" ? "" : t[6].c_str(), t[7] == "-" ? "" : t[7].c_str());
    if (code == "1100") FormatSpectatorWelcome(out, size, t[1].c_str(), Number(t[2]));
    if (code == "1101") FormatSnapshotHead(out, size, Number(t[1]), Number(t[2]), Number(t[3]));
    if (code == "1102")
        FormatSnapshotUnit(out, size, Number(t[1]), Number(t[2]), Number(t[3]), {Number(t[4]), Number(t[5])},
                           Number(t[6]));
    if (code == "1103")
        FormatSnapshotPlayer(out, size, Number(t[1]), Number(t[2]), Number(t[3]), Number(t[4]), t[5].c_str());
    if (code == "1104") FormatSnapshotEnd(out, size, Number(t[1]), Number(t[2]));
    if (code == "1105") FormatWorldEmptied(out, size);
    if (code == "1106") FormatSeatStart(out, size, Number(t[1]), {Number(t[2]), Number(t[3])});
    if (code == "1107") FormatSeatResult(out, size, Number(t[1]), Number(t[2]));
    if (code == "1202") FormatUdpToken(out, size, Number(t[1]), t[2].c_str());
    if (code == "1203") FormatRejoinSecret(out, size, Number(t[1]), t[2].c_str());
    if (code == "1204") FormatRejoinRefused(out, size, Number(t[1]), t[2] == "late");
    if (code == "1206")
        FormatSnapshotHead(out, size, Number(t[1]), {Number(t[2]), Number(t[3])}, Number(t[4]));
    if (code == "1207")
        FormatRejoinSnapshotUnit(out, size, Number(t[1]), Number(t[2]), Number(t[3]),
                                 {Number(t[4]), Number(t[5])}, Number(t[6]));
    if (code == "1210") FormatBuildRefused(out, size, Number(t[1]), RefusalNamed(t[2]));
    if (code == "1211") {
        std::vector<int> units;
        for (int i = 0; i < Number(t[4]); ++i) units.push_back(Number(t[5 + i]));
        FormatMoveRefused(out, size, {Number(t[1]), Number(t[2])}, RefusalNamed(t[3]), units.data(),
                          static_cast<int>(units.size()));
    }
    return out;
}

TEST(MessageTableTest, EveryRowIsTheServersOwnText) {
    const auto rows = ReadTable();
    ASSERT_FALSE(rows.empty());
    std::set<std::string> client, server;
    for (const auto& row : rows) {
        ASSERT_TRUE(row.direction == "client" || row.direction == "server") << row.example;
        if (row.direction == "server") {
            server.insert(row.code);
            EXPECT_EQ(Reformat(row), row.example) << row.code << " " << row.fields;
            continue;
        }
        client.insert(row.code);
        if (row.code == "M") {
            EXPECT_TRUE(IsMoveOrder(row.example.c_str())) << row.example;
        } else if (row.code == "A") {
            EXPECT_TRUE(IsTargetOrder(row.example.c_str())) << row.example;
        } else {
            const ParsedMessage parsed = ParseMessage(row.example.c_str(), 0);
            EXPECT_EQ(FieldNumber(parsed.code), Number(row.code)) << row.example;
            EXPECT_EQ(Split(row.example, '#').size() - 1, Split(row.fields, '#').size()) << row.example;
        }
    }
    const auto codes = [](std::initializer_list<int> numbers, std::initializer_list<const char*> names) {
        std::set<std::string> out(names.begin(), names.end());
        for (int n : numbers) out.insert(std::to_string(n));
        return out;
    };
    const auto has = [](const std::set<std::string>& table, const std::set<std::string>& wanted) {
        for (const auto& code : wanted) EXPECT_TRUE(table.count(code)) << "no row for " << code;
    };
    has(client, codes({MSG_HELLO, MSG_UDP_OK, MSG_USER_LIST, MSG_CHAT, MSG_UNIT, MSG_HANDSHAKE, MSG_UDP_TOKEN,
                       MSG_REJOIN, MSG_SPECTATE, MSG_SNAPSHOT_REQUEST},
                      {"M", "A"}));
    has(server, codes({MSG_HELLO,
                       MSG_CHAT,
                       MSG_UNIT,
                       MSG_UNIT_DIED,
                       MSG_RESET,
                       MSG_START_POSITION,
                       MSG_VICTORY,
                       MSG_DEFEAT,
                       MSG_HANDSHAKE_ANSWER,
                       MSG_UDP_TOKEN,
                       MSG_REJOIN_SECRET,
                       MSG_REJOIN_REFUSED,
                       MSG_REJOIN_SNAPSHOT,
                       MSG_REJOIN_SNAPSHOT_UNIT,
                       MSG_BUILD_REFUSED,
                       MSG_MOVE_REFUSED,
                       MSG_SPECTATOR_WELCOME,
                       MSG_SNAPSHOT_HEAD,
                       MSG_SNAPSHOT_UNIT,
                       MSG_SNAPSHOT_PLAYER,
                       MSG_SNAPSHOT_END,
                       MSG_WORLD_EMPTIED,
                       MSG_SEAT_START,
                       MSG_SEAT_RESULT},
                      {"U", "M", "!UDPTEST!"}));
}
}  // namespace
