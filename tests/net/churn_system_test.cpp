// Connection churn against the real server: many short connections of
// every kind (closed at once, hello then close, garbage then close, hello
// then reset) leave its descriptor count as it was and its memory flat,
// and a client can join afterwards. RTS_CHURN_CYCLES sets the number of
// rounds (four connections each) for a longer run.

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "loopback.h"
#include "net/protocol.h"
#include "support/server_process.h"
#include "support/test_client.h"

namespace {

int DescriptorsOf(pid_t pid) {
    int count = 0;
    if (DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(dir);
    }
    return count;
}

long RssKbOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

int ChurnRounds() {
    if (const char* env = std::getenv("RTS_CHURN_CYCLES")) return std::atoi(env);
#ifdef RTS_SANITIZED
    return 150;
#else
    return 500;
#endif
}

// One round: the four kinds of short connection, one after another.
// Returns how many of the two with a hello were welcomed (had a slot).
int ChurnRound(uint16_t port) {
    using loopback::Peer;
    int welcomed = 0;
    { Peer quiet = Peer::Connect(port); }
    {
        Peer hello = Peer::Connect(port);
        hello.Send(std::string("1000#1#x#churn") + '\0');
        if (hello.Next(2000)) ++welcomed;
    }
    {
        Peer garbage = Peer::Connect(port);
        garbage.Send(std::string("\x01\xff#M#A", 6));
    }
    {
        Peer reset = Peer::Connect(port);
        reset.Send(std::string("1000#1#x#reset") + '\0');
        if (reset.Next(2000)) ++welcomed;
        reset.Reset();
    }
    return welcomed;
}

// Waits until the server's descriptors are back at `count`; the last count seen.
int SettleDescriptors(pid_t pid, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int now = DescriptorsOf(pid);
    while (now != count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        now = DescriptorsOf(pid);
    }
    return now;
}

TEST(ChurnSystem, ShortConnectionsOfEveryKindLeaveNoDescriptorAndNoMemoryBehind) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({"arena"}));
    const int descriptors = DescriptorsOf(server.pid());
    for (int i = 0; i < 20; ++i) ChurnRound(server.port());  // memory of first uses settles
    ASSERT_EQ(SettleDescriptors(server.pid(), descriptors), descriptors);
    const long rssKb = RssKbOf(server.pid());

    const int rounds = ChurnRounds();
    int welcomed = 0;
    for (int i = 0; i < rounds; ++i) welcomed += ChurnRound(server.port());
    EXPECT_EQ(welcomed, 2 * rounds);

    EXPECT_EQ(SettleDescriptors(server.pid(), descriptors), descriptors) << "after " << rounds << " rounds";
#ifndef RTS_SANITIZED  // the sanitizers' own bookkeeping grows with every allocation
    EXPECT_LE(RssKbOf(server.pid()), rssKb + 1024) << "before: " << rssKb << " kB";
#endif
    TestClient client(server.port());
    EXPECT_EQ(client.Join("After"), 0);
    ASSERT_TRUE(server.Running());
    const std::string errors = server.StderrText();
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    std::printf("churn: %d rounds, %d descriptors before and after, RSS %ld kB before, %ld kB after\n",
                rounds, descriptors, rssKb, RssKbOf(server.pid()));
}

}  // namespace
