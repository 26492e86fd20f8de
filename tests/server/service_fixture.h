#pragma once
// A real server started on a free port (so these tests run side by side),
// with helpers to bring clients in and to check that it ended cleanly.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "support/test_client.h"

class ServiceTest : public ::testing::Test {
protected:
    // A sanitized server reports on its standard error.
    void TearDown() override {
        const std::string err = server.StderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;
    }

    // Starts the server with "--port 0" and the extra arguments before the map.
    void Start(std::vector<std::string> extra = {}, const std::string& map = "arena") {
        extra.insert(extra.begin(), {"--port", "0"});
        extra.push_back(map);
        ASSERT_TRUE(server.StartOnAnyPort(extra)) << server.StderrText();
    }

    // The first line of standard output so far that contains the text
    // (lines printed before the one StartOnAnyPort waited for included).
    static bool Printed(ServerProcess& process, const std::string& text, std::string* line = nullptr) {
        for (const std::string& l : process.StdoutLines())
            if (l.find(text) != std::string::npos) {
                if (line) *line = l;
                return true;
            }
        return false;
    }

    TestClient& Join(const std::string& name, int slot) {
        clients.push_back(std::make_unique<TestClient>(server.port()));
        TestClient& client = *clients.back();
        EXPECT_EQ(client.Join(name), slot) << name;
        EXPECT_TRUE(client.WaitAdmitted()) << name;  // before any signal, command or status
        return client;
    }

    // Both clients ready: the countdown begins (12345 arrives).
    void StartCountdown(TestClient& a, TestClient& b) {
        ASSERT_TRUE(a.Send("1#0#0#/ready"));
        ASSERT_TRUE(b.Send("1#1#1#/ready"));
        ASSERT_TRUE(a.WaitForPrefix("12345#").has_value());
        ASSERT_TRUE(b.WaitForPrefix("12345#").has_value());
    }

    // The countdown is over once the first units are announced.
    void StartMatch(TestClient& a, TestClient& b) {
        StartCountdown(a, b);
        ASSERT_TRUE(a.WaitForPrefix("99#", 10000).has_value());
        ASSERT_TRUE(b.WaitForPrefix("99#", 10000).has_value());
    }

    ServerProcess server;
    std::vector<std::unique_ptr<TestClient>> clients;
};
