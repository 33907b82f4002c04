// The mail client under its caller's stop, against a scripted peer: a mail not past its end of data
// is given up and never delivered, one past it waits for the reply only a short while more.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedPeers.h"
#include "platform/SockLayer.h"
#include "smtp/SmtpMailer.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<PeerStep> kUntilDataEnd = {
    {PeerStep::Send, "220 scripted\r\n"}, {PeerStep::Expect, "EHLO "},    {PeerStep::Send, "250 ok\r\n"},
    {PeerStep::Expect, "MAIL FROM:"},     {PeerStep::Send, "250 ok\r\n"}, {PeerStep::Expect, "RCPT TO:"},
    {PeerStep::Send, "250 ok\r\n"},       {PeerStep::Expect, "DATA"},     {PeerStep::Send, "354 go\r\n"},
    {PeerStep::ExpectData, ""},           {PeerStep::Stall, ""},  // the end of the data is never answered
};

// Waits that no test may wait out: only the stop can end them.
SmtpTimeouts LongTimeouts() {
    SmtpTimeouts t;
    t.connectMs = t.replyMs = t.dataEndMs = t.sendMs = t.wholeMailMs = 10 * 60'000;
    t.stopReplyMs = 200;
    return t;
}

SmtpMailer MailerFor(uint16_t port, std::stop_token stop, const std::string& body = "body") {
    SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", body, "127.0.0.1", platform::NetworkPort(port),
                      false);
    mailer.SetTimeouts(LongTimeouts());
    mailer.SetStop(std::move(stop));
    return mailer;
}

// Looks (bounded) until the peer has recorded `count` items: nothing else tells how far it got.
bool PeerReached(ScriptedSmtpPeer& peer, size_t count) {
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (peer.Received().size() < count && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return peer.Received().size() >= count;
}

TEST(SmtpStop, AStopBeforeTheRunSendsNothing) {
    ScriptedSmtpPeer peer({kUntilDataEnd});
    std::stop_source stop;
    stop.request_stop();
    SmtpMailer mailer = MailerFor(peer.Port(), stop.get_token());
    mailer.Run();
    EXPECT_FALSE(mailer.Delivered());
    EXPECT_FALSE(mailer.OutcomeUnknown());
    EXPECT_EQ(mailer.Response().substr(0, 4), "451 ");
    EXPECT_TRUE(peer.Received().empty());
}

// The reply to an end of data already sent is waited for at most stopReplyMs after the stop; without
// it, the outcome is unknown, which is not a delivery and not a refusal.
TEST(SmtpStop, ReplyToTheDataEndIsWaitedForOnlyAShortWhileAfterTheStop) {
    ScriptedSmtpPeer peer({kUntilDataEnd});
    std::stop_source stop;
    SmtpMailer mailer = MailerFor(peer.Port(), stop.get_token());
    auto run = std::async(std::launch::async, [&] { mailer.Run(); });
    ASSERT_TRUE(PeerReached(peer, 5));  // EHLO, MAIL, RCPT, DATA and the data itself
    const auto stopped = Clock::now();
    stop.request_stop();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(5));
    EXPECT_FALSE(mailer.Delivered());
    EXPECT_TRUE(mailer.OutcomeUnknown());
    EXPECT_EQ(mailer.Response().substr(0, 4), "451 ") << mailer.Response();
}

// Before the end of the data a stop ends the wait for a reply at once, and the mail is given up with
// QUIT, never with its data.
TEST(SmtpStop, AStopWhileAReplyIsAwaitedGivesTheMailUpWithQuit) {
    const std::vector<PeerStep> silentAfterRcpt = {
        {PeerStep::Send, "220 scripted\r\n"},
        {PeerStep::Expect, "EHLO "},
        {PeerStep::Send, "250 ok\r\n"},
        {PeerStep::Expect, "MAIL FROM:"},
        {PeerStep::Send, "250 ok\r\n"},
        {PeerStep::Expect, "RCPT TO:"},
        {PeerStep::Stall, ""},
    };
    ScriptedSmtpPeer peer({silentAfterRcpt});
    std::stop_source stop;
    SmtpMailer mailer = MailerFor(peer.Port(), stop.get_token());
    auto run = std::async(std::launch::async, [&] { mailer.Run(); });
    ASSERT_TRUE(PeerReached(peer, 3));
    stop.request_stop();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(mailer.Delivered());
    EXPECT_FALSE(mailer.OutcomeUnknown());
    EXPECT_EQ(mailer.Response().substr(0, 4), "451 ") << mailer.Response();
    ASSERT_TRUE(PeerReached(peer, 4));
    EXPECT_EQ(peer.Received().back(), "STALLED: QUIT");
}

// A stop while the data goes to a server that has stopped reading breaks the send off (the wait for
// room would otherwise last the whole mail's bound): the end of the data never went, so the mail is
// given up, not of unknown outcome.
TEST(SmtpStop, AStopWhileTheDataIsSentBreaksTheSendOff) {
    std::vector<PeerStep> mutedAfterGo(kUntilDataEnd.begin(), kUntilDataEnd.begin() + 9);  // up to "354"
    mutedAfterGo.push_back({PeerStep::Mute, ""});
    ScriptedSmtpPeer peer({mutedAfterGo});
    std::stop_source stop;
    SmtpMailer mailer = MailerFor(peer.Port(), stop.get_token(), BodyBeyondEveryBuffer());
    SmtpTimeouts timeouts = LongTimeouts();
    timeouts.wholeMailMs = 60'000;  // a failing run still ends
    mailer.SetTimeouts(timeouts);
    auto run = std::async(std::launch::async, [&] { mailer.Run(); });
    ASSERT_TRUE(PeerReached(peer, 4));  // EHLO, MAIL, RCPT and DATA
    stop.request_stop();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(mailer.Delivered());
    EXPECT_FALSE(mailer.OutcomeUnknown());
    EXPECT_EQ(mailer.Response().substr(0, 4), "451 ") << mailer.Response();
}

}  // namespace
