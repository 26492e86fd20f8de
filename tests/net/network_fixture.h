#pragma once
// A NetFixture whose server side is the real network cycle, listening on a
// spare port (never 6001, which the system tests use) with admission open
// on the map "arena" with eight start positions.

#include <chrono>

#include "net/network_thread_internal.h"
#include "net/receive.h"
#include "net_fixture.h"
#include "rules/dispatch.h"
#include "world/match.h"

class NetworkFixture : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        SetMessageHandler(DispatchText);
        match.SetMapName("arena");
        match.startPositionCount = 8;
        SetDeliveryUdpSocket(-1);  // OpenNetwork opens its own
        CloseUdpSocket(ownUdp);
        ownUdp = -1;
        for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
            port = loopback::FreeTcpPort();
            opened = OpenNetwork(match, state, port) == 0;
        }
        ASSERT_TRUE(opened);
    }
    void TearDown() override {
        for (int slot = 0; slot < MAX_PLAYERS; ++slot) DropClient(match, slot);
        if (opened) CloseNetwork(match, state);
        NetFixture::TearDown();
    }
    // Runs short cycles until the condition holds or the time is up.
    template <typename Condition>
    bool CycleUntil(Condition condition, int timeoutMs = 2000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (RunNetworkCycle(match, state, 20) != 0) return false;
            if (condition()) return true;
        }
        return condition();
    }
    void Cycles(int n) {
        for (int i = 0; i < n; ++i) RunNetworkCycle(match, state, 20);
    }

    NetworkState state{};
    uint16_t port = 0;
    bool opened = false;
};
