// One client object shared by several threads: each thread's parameter queries must hand back its own
// key's value, however the calls of the others interleave with its reading of the text.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "nolixc/nolixc.h"
#include "nolixc/tests/ScriptedPeer.h"
#include "tests/support/NolixClientObject.h"

namespace {

std::string ValueOf(const std::string& key) {
    return "value of " + key + std::string(key.size() * 7, '.');
}

// Answers hello, then every parameter query with ValueOf(key), until the client closes.
void AnswerQueries(int fd) {
    GtwHeader request;
    std::string data;
    while (ReadPacket(fd, &request, &data)) {
        if (request.command == CmdClose)
            return;
        std::string answer;
        if (request.command == CmdGetParam)
            answer = ValueOf(data.c_str()) + '\0';
        WriteAnswer(fd, request, 0, answer);
    }
}

TEST(ParamValues, EachThreadReadsItsOwnKeysValueOnOneSharedObject) {
    ScriptedPeer peer(AnswerQueries);
    test_support::NolixClientObject client;
    ASSERT_EQ(NolixConnect(client.handle(), peer.Address().c_str()), 0);

    const std::vector<std::string> keys = {"gtw_port", "sms_support", "gtw_version", "x",
                                           "mail_support_long"};
    constexpr int kCallsPerThread = 400;
    std::vector<int> wrong(keys.size(), 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < keys.size(); ++t) {
        threads.emplace_back([&, t] {
            const std::string expected = ValueOf(keys[t]);
            for (int i = 0; i < kCallsPerThread; ++i) {
                const char* value = nullptr;
                if (NolixGetParam(client.handle(), keys[t].c_str(), &value) != 0 || value == nullptr ||
                    expected != value) {
                    ++wrong[t];
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < keys.size(); ++t)
        EXPECT_EQ(wrong[t], 0) << keys[t];
    EXPECT_EQ(NolixClose(client.handle()), 0);
}

// The text stays valid while other threads use the same object, up to this thread's next call.
TEST(ParamValues, TextSurvivesOtherThreadsCallsOnTheObject) {
    ScriptedPeer peer(AnswerQueries);
    test_support::NolixClientObject client;
    ASSERT_EQ(NolixConnect(client.handle(), peer.Address().c_str()), 0);
    const char* mine = nullptr;
    ASSERT_EQ(NolixGetParam(client.handle(), "gtw_port", &mine), 0);
    std::thread other([&] {
        for (int i = 0; i < 50; ++i) {
            const char* theirs = nullptr;
            EXPECT_EQ(NolixGetParam(client.handle(), "a_much_longer_key_than_mine", &theirs), 0);
        }
    });
    other.join();
    EXPECT_EQ(ValueOf("gtw_port"), mine);
    EXPECT_EQ(NolixClose(client.handle()), 0);
}

}  // namespace
