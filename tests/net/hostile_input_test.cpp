// Hostile client input: many thousands of random and adversarial texts go
// through the splitter, the order handlers, the dispatch of used slots and
// a real network cycle. The world must stay consistent, no unit of another
// owner may change, every reply must be well formed, and the server must go
// on serving the other clients. (The sanitizer builds catch any read or
// write outside a buffer or table and any signed overflow on the way.)

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/network_thread.h"
#include "net/parse_message.h"
#include "net/protocol.h"
#include "network_fixture.h"
#include "rules/dispatch.h"
#include "rules/orders.h"
#include "rules/units.h"
#include "support/place_unit.h"

namespace {
using namespace std::string_literals;

#ifdef RTS_SANITIZED
constexpr int CASES = 4000;
#else
constexpr int CASES = 30000;
#endif

// ---- Hostile texts -------------------------------------------------------

const char* const kNumbers[] = {"0",
                                "1",
                                "-1",
                                "2",
                                "3",
                                "5",
                                "7",
                                "8",
                                "-8",
                                "31",
                                "32",
                                "99",
                                "100",
                                "4999",
                                "5000",
                                "5001",
                                "-2147483648",
                                "2147483647",
                                "2147483648",
                                "-2147483649",
                                "99999999999999999999",
                                "-99999999999999999999",
                                "9223372036854775808",
                                "  2",
                                "+7",
                                "-0",
                                "0x10",
                                "1e9",
                                "2abc",
                                "abc",
                                "%s",
                                "%n",
                                "%s%s%s%n",
                                " ",
                                "\t-7",
                                "-",
                                "+",
                                "00000000000000000000000000000007"};

const char* const kCodes[] = {
    "1",    "80",  "99", "1001", "1000", "0", "-1", "12345", "100", "99999999999999999999",
    "1abc", " 99", "+1", "U",    "M",    "A", "F"};

class HostileTexts {
public:
    explicit HostileTexts(uint32_t seed) : rng_(seed) {}

    // One text of 0..1024 bytes without a NUL; `slot` and `unit` are woven
    // in now and then so that some texts name the sender or a live unit.
    std::string Next(int slot, int unit) {
        std::string text;
        switch (Pick(7)) {
            case 0: text = RandomBytes(Pick(2) ? 1 + Pick(1024) : MSG_BUFFER_SIZE); break;
            case 1: text = FromAlphabet("#0123456789-+ MAF%sn", 1 + Pick(1024)); break;
            case 2:
                text = std::string(Pick(3) == 0 ? "" : std::string(1, "MAF1#"[Pick(5)])) +
                       std::string(1 + Pick(1100), '#');
                break;
            case 3:
            case 4: text = Order(slot, unit); break;
            default: text = Coded(slot, unit); break;
        }
        if (text.size() > static_cast<size_t>(MSG_BUFFER_SIZE)) text.resize(MSG_BUFFER_SIZE);
        return text;
    }

    int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

private:
    std::string RandomBytes(int length) {
        std::string s(static_cast<size_t>(length), ' ');
        for (auto& c : s) c = static_cast<char>(1 + Pick(255));
        return s;
    }
    std::string FromAlphabet(const char* alphabet, int length) {
        const int n = static_cast<int>(std::strlen(alphabet));
        std::string s(static_cast<size_t>(length), ' ');
        for (auto& c : s) c = alphabet[Pick(n)];
        return s;
    }
    std::string Number(int slot, int unit) {
        // The sender's own slot only now and then: a relayed chat line
        // pauses 50 ms per client.
        switch (Pick(16)) {
            case 0: return std::to_string(slot);
            case 1:
            case 2:
            case 3: return std::to_string(unit);
            case 4:
            case 5: return std::to_string(static_cast<int32_t>(rng_()));
            default: return kNumbers[Pick(std::size(kNumbers))];
        }
    }
    std::string Separator() { return Pick(8) == 0 ? "##" : Pick(16) == 0 ? "" : "#"; }

    // M, A or F (sometimes another letter) with a number list, often cut to
    // a length around the order threshold of 7.
    std::string Order(int slot, int unit) {
        std::string text(1, "MAFMAFmx"[Pick(8)]);
        text += Pick(6) == 0 ? std::string(1, "x #"[Pick(3)]) : "#";
        const int numbers = Pick(4) == 0 ? Pick(600) : Pick(12);
        for (int i = 0; i < numbers; ++i) {
            text += Number(slot, unit);
            text += Separator();
        }
        if (Pick(2) == 0) text.resize(std::min(text.size(), static_cast<size_t>(4 + Pick(7))));
        return text;
    }

    // A coded message with hostile fields; chat texts with '#' and format
    // characters, names longer than 31 characters, tokens longer than 255.
    std::string Coded(int slot, int unit) {
        std::string text = Pick(10) == 0 ? "#" : "";
        text += kCodes[Pick(std::size(kCodes))];
        const int fields = Pick(7);
        for (int i = 0; i < fields; ++i) {
            text += Separator();
            switch (Pick(8)) {
                case 0: text += "/ready"; break;
                case 1: text += "%s%n%x%p%%"; break;
                case 2: text += std::string(static_cast<size_t>(20 + Pick(300)), "aZ%#"[Pick(4)]); break;
                default: text += Number(slot, unit); break;
            }
        }
        return text;
    }

    std::mt19937 rng_;
};

// ---- Independent readings of the tokenising rules --------------------------

std::vector<std::string> ExpectedTokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::string token;
    for (const char c : text + '#') {
        if (c != '#') {
            token += c;
            continue;
        }
        if (!token.empty()) tokens.push_back(token.substr(0, TOKEN_SIZE - 1));
        token.clear();
    }
    return tokens;
}

int64_t ExpectedNumber(const std::string& field) {
    size_t i = 0;
    while (i < field.size() && std::strchr(" \t\n\v\f\r", field[i]) && field[i] != '\0') ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    int64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (field[i] - '0'), int64_t{1} << 40);
    if (negative) value = -value;
    return std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
}

TEST(HostileParse, EveryTextSplitsAndReadsByTheRules) {
    HostileTexts texts(12345);
    std::vector<int32_t> numbers(700);
    for (int n = 0; n < CASES; ++n) {
        const std::string text = texts.Next(n % 8, n % MAX_UNITS);
        const ParsedMessage m = ParseMessage(text.c_str(), n % 8);
        const std::vector<std::string> tokens = ExpectedTokens(text);
        ASSERT_EQ(m.slot, n % 8);
        ASSERT_EQ(m.code, tokens.empty() ? "" : tokens[0]) << text;
        for (int i = 0; i < MESSAGE_FIELDS; ++i) {
            const size_t t = static_cast<size_t>(i) + 1;
            ASSERT_EQ(m.fields[i], t < tokens.size() ? tokens[t] : "") << text;
            ASSERT_EQ(FieldNumber(m.fields[i]), ExpectedNumber(m.fields[i])) << m.fields[i];
        }
        ASSERT_EQ(FieldNumber(m.code), ExpectedNumber(m.code)) << m.code;

        const int capacity = texts.Pick(4) == 0 ? texts.Pick(4) : static_cast<int>(numbers.size());
        const int read = ReadNumberList(text.c_str(), numbers.data(), capacity);
        ASSERT_EQ(read, std::min<int>(capacity, static_cast<int>(tokens.size()))) << text;
        for (int i = 0; i < read; ++i) ASSERT_EQ(numbers[i], ExpectedNumber(tokens[i])) << tokens[i];
    }
}

TEST(HostileParse, NumbersBeyondThirtyTwoBitsSaturate) {
    const struct {
        const char* field;
        int32_t value;
    } cases[] = {{"-2147483648", INT32_MIN},
                 {"2147483647", INT32_MAX},
                 {"2147483648", INT32_MAX},
                 {"-2147483649", INT32_MIN},
                 {"99999999999999999999", INT32_MAX},
                 {"-99999999999999999999", INT32_MIN},
                 {"999999999999999999999999999999999999999999", INT32_MAX},
                 {"00000000000000000000000000000000000000000007", 7}};
    for (const auto& c : cases) EXPECT_EQ(FieldNumber(c.field), c.value) << c.field;
}

// ---- Orders and dispatch on a small world ----------------------------------

// The fields of a record that hostile input could reach.
struct UnitView {
    int32_t unitType, owner, posX, posY, moveState, targetX, targetY, attackTarget, hitPoints, pathStep;
    bool operator==(const UnitView&) const = default;
};

UnitView ViewOf(Match& match, int i) {
    const Unit& u = match.units[i];
    return {u.unitType, u.owner,   u.posX,         u.posY,      u.moveState,
            u.targetX,  u.targetY, u.attackTarget, u.hitPoints, u.pathStep};
}

class HostileWorld : public NetFixture {
protected:
    static constexpr int kSenders[] = {3, 5};
    static constexpr int kDead[] = {9, 22, 40};

    void SetUp() override {
        NetFixture::SetUp();
        match.startPositionCount = 8;
        for (int slot = 0; slot < MAX_PLAYERS; ++slot) match.startPositions[slot] = CellPos{slot * 3, 30};
        // Every type costs something and the senders hold nothing, so no
        // build goes through here: builds would stack units on a start cell.
        DefineUnitType(match, 1, 100, 10, 1, 1, 100, 2, 0, 50);
        DefineUnitType(match, 2, 400, 100, 10, 2, 800, 6, 0, 100);
        for (int slot : kSenders) match.seats[slot].resources = 0;
        // Live units of the two senders, of a free slot (0) and of a slot
        // beyond the start positions in use (7), with dead records between
        // them and live ones at the table's two ends.
        const int owners[] = {3, 5, 0, 7};
        int cell = 0;
        for (int i = 0; i < 48; ++i) {
            const int unit = CreateUnit(match, {cell % 32, cell / 32}, 1 + i % 2, owners[i % 4]);
            ASSERT_EQ(unit, i);
            cell += 7;
        }
        for (int dead : kDead) KillUnit(match, dead);  // before any client: nothing to send
        match.maxUnitIndex = MAX_UNITS - 1;
        PlaceUnit(match, MAX_UNITS - 1, {31, 29}, 1, 3);
        for (int y = 10; y < 20; ++y) match.cells[16][y].walkable = 0;
        for (int i = 0; i < MAX_UNITS; ++i) initial[i] = ViewOf(match, i);
        AddClient(3, "Hos%s%n#tile");
        AddClient(5, "Mallory");
    }

    // A live unit number to weave into the texts now and then.
    int SomeUnit(HostileTexts& texts) {
        const int pick = texts.Pick(50);
        return pick < 48 ? pick : MAX_UNITS - 1;
    }

    // After a text from `sender`: only its own live units changed, and only
    // in their orders; orders are always within the table and on the map.
    void ExpectOnlyOwnOrdersChanged(int sender, const std::vector<int>& watched) {
        for (int i : watched) {
            const UnitView now = ViewOf(match, i);
            const UnitView& was = initial[i];
            const bool own = was.unitType != 0 && was.owner == sender;
            if (!own) {
                ASSERT_EQ(now, was) << "unit " << i << " of owner " << was.owner << " changed";
                continue;
            }
            ASSERT_EQ(now.unitType, was.unitType);
            ASSERT_EQ(now.owner, was.owner);
            ASSERT_EQ(now.posX, was.posX);
            ASSERT_EQ(now.posY, was.posY);
            ASSERT_EQ(now.hitPoints, was.hitPoints);
            ASSERT_GE(now.attackTarget, -1);
            ASSERT_LT(now.attackTarget, MAX_UNITS);
            ASSERT_TRUE(now.moveState == MOVE_IDLE || now.moveState == MOVE_WANTS_ROUTE) << now.moveState;
            if (now.moveState == MOVE_WANTS_ROUTE) {
                ASSERT_TRUE(match.OnMap(now.targetX, now.targetY)) << now.targetX << "," << now.targetY;
                ASSERT_EQ(match.cells[now.targetX][now.targetY].walkable, 1);
            }
        }
    }

    std::vector<int> Watched() const {
        std::vector<int> watched;
        for (int i = 0; i < 64; ++i) watched.push_back(i);
        for (int i = MAX_UNITS - 8; i < MAX_UNITS; ++i) watched.push_back(i);
        return watched;
    }
    std::vector<int> Everything() const {
        std::vector<int> all;
        for (int i = 0; i < MAX_UNITS; ++i) all.push_back(i);
        return all;
    }

    // What a peer has received so far must be whole, well-formed replies.
    void ExpectWellFormedReplies(int slot) {
        const std::string got = Delivered(slot, 0);
        size_t start = 0;
        while (start < got.size()) {
            const size_t end = got.find('\0', start);
            ASSERT_NE(end, std::string::npos) << "reply without its NUL";
            const std::string text = got.substr(start, end - start);
            const bool known = text.rfind("1#0#0#", 0) == 0 || text.rfind("U#2#", 0) == 0;
            ASSERT_TRUE(known) << text;
            ASSERT_LE(text.size(), static_cast<size_t>(MSG_BUFFER_SIZE));
            start = end + 1;
        }
    }

    UnitView initial[MAX_UNITS];
};

TEST_F(HostileWorld, OrderHandlersTouchOnlyTheSendersLiveUnits) {
    ExpectWorldConsistent(match);
    HostileTexts texts(777);
    const std::vector<int> watched = Watched();
    for (int n = 0; n < CASES; ++n) {
        const int sender = n % MAX_PLAYERS;
        std::string text = texts.Next(sender, SomeUnit(texts));
        // The handlers' contract: a text the dispatch takes for an order
        // (at least 7 characters; the first two are not looked at).
        if (text.size() < static_cast<size_t>(MIN_ORDER_LENGTH)) text += "#1#2#3#4";
        if (texts.Pick(2) == 0)
            HandleMoveOrder(match, text.c_str(), sender);
        else
            HandleAttackOrder(match, text.c_str(), sender);
        // Own orders are fine; keep the baseline of the sender's units.
        ExpectOnlyOwnOrdersChanged(sender, watched);
        if (HasFatalFailure()) return;
        for (int i : watched) initial[i] = ViewOf(match, i);
    }
    ExpectOnlyOwnOrdersChanged(-1, Everything());
    ExpectWorldConsistent(match);
}

TEST_F(HostileWorld, DispatchOfUsedSlotsStaysWithinTheSendersOwnState) {
    HostileTexts texts(4242);
    const std::vector<int> watched = Watched();
    const auto start = std::chrono::steady_clock::now();
    const int states[] = {GAME_LOBBY, GAME_RUNNING, GAME_STARTING};
    for (int n = 0; n < CASES; ++n) {
        match.gameState = states[(n / 1000) % 3];
        const int sender = kSenders[n % 2];
        const int other = kSenders[(n + 1) % 2];
        const int32_t otherReady = match.seats[other].ready;
        const std::string text = texts.Next(sender, SomeUnit(texts));
        DispatchText(match, sender, text.c_str());

        ExpectOnlyOwnOrdersChanged(sender, watched);
        if (HasFatalFailure()) return;
        for (int i : watched) initial[i] = ViewOf(match, i);
        ASSERT_EQ(match.seats[other].ready, otherReady) << text;
        for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
            const bool used = slot == 3 || slot == 5;
            ASSERT_EQ(match.seats[slot].state >= SLOT_USED, used) << text;
            if (slot != sender) {
                ASSERT_EQ(match.seats[slot].udpEnabled, 0) << text;
            }
            ASSERT_EQ(match.seats[slot].resources, used ? 0 : 9999) << text;
        }
        ASSERT_EQ(match.clientCount, 2);
        for (int dead : kDead) ASSERT_EQ(match.units[dead].unitType, 0) << "a build went through: " << text;
        match.seats[sender].udpEnabled = 0;
        if (n % 256 == 0) {
            ExpectWellFormedReplies(3);
            ExpectWellFormedReplies(5);
            ExpectWorldConsistent(match);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_STREQ(match.seats[3].name, "Hos%s%n#tile");
    EXPECT_STREQ(match.seats[5].name, "Mallory");
    ExpectWellFormedReplies(3);
    ExpectWellFormedReplies(5);
    ExpectOnlyOwnOrdersChanged(-1, Everything());
    ExpectWorldConsistent(match);
    // Chat relays are queued, never waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(HostileWorld, FormatCharactersInNamesAndChatAreRelayedAsText) {
    DispatchText(match, 3, "1#3#3#%s%n%s%n%x%%");
    const std::string line = "1#0#0#Hos%s%n#tile#%s%n%s%n%x%%";
    EXPECT_EQ(peers[3].Next(), line);
    EXPECT_EQ(peers[5].Next(), line);
    DispatchText(match, 3, "1#3#3#/ready");
    const std::string ready = "1#0#0#Server#Hos%s%n#tile is ready#";
    EXPECT_EQ(peers[3].Next(), ready);
    EXPECT_EQ(peers[5].Next(), ready);
    DispatchText(match, 5, "80#5");
    EXPECT_EQ(peers[5].Next(), "U#2#0# #1# #2# #3#Hos%s%n#tile#4# #5#Mallory#6# #7# #");
    // A chat text of 255 characters after the longest name still fits.
    const std::string longText(300, 'c');
    {
        LockGuard guard(match.seatLock);
        std::strcpy(match.seats[5].name, std::string(PLAYER_NAME_SIZE - 1, 'n').c_str());
    }
    DispatchText(match, 5, ("1#5#5#" + longText).c_str());
    EXPECT_EQ(peers[3].Next(), "1#0#0#" + std::string(31, 'n') + "#" + std::string(255, 'c'));
}

TEST_F(HostileWorld, BuildWithHostileTypeNumbersCreatesOnlyValidTypes) {
    match.unitTypeCount = MAX_UNIT_TYPES - 1;  // 99: the largest table the type file allows
    for (int t = 3; t < MAX_UNIT_TYPES; ++t) DefineUnitType(match, t, 100, 10, 1, 1, 100, 2, 0, 1);
    match.seats[3].resources = 1;
    const char* refused[] = {"99#3#0",
                             "99#3#-1",
                             "99#3#100",
                             "99#3#2147483647",
                             "99#3#-2147483648",
                             "99#3#99999999999999999999",
                             "99#3#-99999999999999999999",
                             "99#3#4294967395",
                             "99#3#2",
                             "99#-2147483645#99",
                             "99#4294967299#99",
                             "99#3"};
    for (const char* text : refused) DispatchText(match, 3, text);
    EXPECT_EQ(match.units[9].unitType, 0);  // the lowest free record
    EXPECT_EQ(Delivered(5), "");
    DispatchText(match, 3, "99#3#99");
    EXPECT_EQ(match.units[9].unitType, 99);
    EXPECT_EQ(match.units[9].owner, 3);
    EXPECT_EQ(Delivered(5), "99#9#30#9#3#99\0"s);
}

// ---- A real network cycle ---------------------------------------------------

class HostileNetwork : public NetworkFixture {
protected:
    loopback::Peer Join(const std::string& hello, int slot) {
        loopback::Peer peer = loopback::Peer::Connect(port);
        EXPECT_TRUE(peer.Send(hello));
        EXPECT_TRUE(CycleUntil([&] { return match.seats[slot].state >= SLOT_USED; })) << hello;
        EXPECT_TRUE(peer.Next().has_value());
        return peer;
    }
};

TEST_F(HostileNetwork, HostileBytesNeitherCrashNorStallTheOtherClients) {
    // First texts that are no hello get no slot.
    for (std::string first : {std::string(MSG_BUFFER_SIZE, 'x'), std::string(4000, '#'),
                              "1000"s + std::string(2000, '9'), "M#1#2#3#4#5"s}) {
        loopback::Peer stranger = loopback::Peer::Connect(port);
        ASSERT_TRUE(stranger.Send(first));
        EXPECT_TRUE(CycleUntil([&] { return stranger.Closed(5); })) << first.substr(0, 20);
        EXPECT_EQ(match.clientCount, 0);
    }
    // Hostile hello fields: a port beyond 16 bits, a long name with format
    // characters (kept to 31 characters).
    loopback::Peer good = Join("1000#-2147483648#x#Good\0"s, 0);
    const std::string longName = "%n%s%n%s" + std::string(400, 'N');
    loopback::Peer hostile = Join("1000#99999999999999999999##x#" + longName + '\0', 1);
    EXPECT_EQ(std::string(match.seats[1].name), longName.substr(0, PLAYER_NAME_SIZE - 1));
    const std::string expectedList = "U#2#0#Good#1#" + longName.substr(0, PLAYER_NAME_SIZE - 1) + "#2# #";

    // The good client's unit; the hostile slot cannot pay for any build.
    DefineUnitType(match, 1, 100, 10, 1, 1, 100, 2, 0, 50);
    match.seats[1].resources = 0;
    ASSERT_EQ(CreateUnit(match, {1, 1}, 1, 0), 0);

    HostileTexts texts(99);
#ifdef RTS_SANITIZED
    const int rounds = 10;
#else
    const int rounds = 150;
#endif
    for (int n = 0; n < rounds; ++n) {
        std::string burst;
        for (int i = 0; i < 6; ++i) burst += texts.Next(1, 0);
        ASSERT_TRUE(hostile.Send(burst));
        ASSERT_TRUE(good.Send("80#0\0"s));
        // Chat lines relayed from the hostile slot may come before the list.
        std::optional<std::string> reply;
        ASSERT_TRUE(CycleUntil(
            [&] {
                while ((reply = good.Next(10)).has_value())
                    if (reply->rfind("U#", 0) == 0) return true;
                return false;
            },
            5000))
            << "round " << n << " slots " << match.seats[0].state.get() << match.seats[1].state.get();
        EXPECT_EQ(reply->rfind(expectedList, 0), 0u) << *reply;
        ASSERT_EQ(match.seats[1].state, 0);
        EXPECT_EQ(match.units[0].moveState, MOVE_IDLE) << "the hostile slot moved another player's unit";
        EXPECT_EQ(match.units[0].attackTarget, -1);
        EXPECT_EQ(match.units[1].unitType, 0);
        (void)hostile.ReadFor(0);
    }
    ExpectWorldConsistent(match);
}
}  // namespace
