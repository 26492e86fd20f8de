// The senders on real loopback connections: exact bytes and channels.

#include "net/send.h"

#include <gtest/gtest.h>

#include <string>

#include "net_fixture.h"

namespace {
using namespace std::string_literals;

// Calls the senders on slots filled by AddClient and compares the bytes that arrive at the
// client's end. TCP texts pass through a slot's queue, so Delivered waits for the delivery thread
// before it reads; datagrams are read from udp[slot]. Expected strings written with the s suffix
// keep their final NUL, because it is part of what is sent.
class SendTest : public NetFixture {};

TEST_F(SendTest, WorldUpdateGoesByUdpOnlyWhenConfirmed) {
    AddClient(2, "Bob");
    AddClient(5, "Eve");
    AddClient(6, "Odd");
    match.seats[2].resources = 500;
    match.seats[5].resources = 70;
    match.seats[6].resources = 1;
    match.seats[5].udpEnabled = 1;
    match.seats[6].udpEnabled = 2;  // anything but 1 means TCP
    SendWorldUpdate(match, "M#-1#H#-1#");
    EXPECT_EQ(Delivered(2, 100), "M#-1#H#-1#R#2#500#\0"s);  // 19 bytes
    EXPECT_EQ(udp[5].Next(), "M#-1#H#-1#R#5#70#\0"s);       // 18 bytes
    EXPECT_EQ(peers[5].ReadFor(50), "");
    EXPECT_EQ(peers[6].ReadFor(50), "M#-1#H#-1#R#6#1#\0"s);
    EXPECT_FALSE(udp[6].Next(50));
}

TEST_F(SendTest, OversizeUpdateReachesAUdpClientInOneDatagram) {
    AddClient(0, "Bob");
    match.seats[0].udpEnabled = 1;
    std::string update = "M#100#";
    for (int i = 0; i < 100; ++i) update += std::to_string(i) + "#10#11#";
    update += "H#-1#";
    ASSERT_GT(update.size(), 600u);
    SendWorldUpdate(match, update.c_str());
    EXPECT_EQ(udp[0].Next(), update + "R#0#9999#" + '\0');
}

TEST_F(SendTest, ProbeIsTenBytesEndingInNul) {
    AddClient(3, "Bob");
    SendUdpTest(match, 3);
    EXPECT_EQ(udp[3].Next(), "!UDPTEST!\0"s);
}

TEST_F(SendTest, BroadcastReachesUsedSlotsOnly) {
    BroadcastTcp(match, "1#0#0#x#y");  // nobody to send to: nothing queued
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) EXPECT_EQ(SlotQueueLoad(slot).texts, 0) << slot;

    AddClient(0, "A");
    AddClient(4, "B");
    AddClient(7, "C");
    BroadcastTcp(match, "100#3#0#0#");
    for (int slot : {0, 4, 7}) EXPECT_EQ(Delivered(slot, 50), "100#3#0#0#\0"s) << slot;
}

TEST_F(SendTest, WelcomeNamesSlotResourcesAndMap) {
    AddClient(3, "Bob");
    match.SetMapName("arena");
    EXPECT_EQ(SendWelcome(match, 3), 0);
    EXPECT_EQ(Delivered(3, 100), "1000#3#9999#arena#(null)\0"s);
    EXPECT_EQ(SendWelcome(match, 4), -1);                     // free slot
    EXPECT_EQ(SendMessage(4, 1000, 0, 0, "x", nullptr), -1);  // no open queue
}

TEST_F(SendTest, SingleSendsGoOnlyToUsedSlots) {
    AddClient(1, "Bob");
    EXPECT_TRUE(SendToSlot(match, 1, "12345#3#4#", 10));
    EXPECT_FALSE(SendToSlot(match, 2, "x", 2));
    EXPECT_FALSE(SendToSlot(match, 8, "x", 2));
    EXPECT_EQ(Delivered(1, 100), "12345#3#4#");
}
}  // namespace
