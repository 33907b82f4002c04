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

// Neither the relay nor, with MX lookup on, the name server hears of a mail stopped before its run.
TEST(SmtpStop, AStopBeforeTheRunSendsNothing) {
    for (bool mxLookup : {false, true}) {
        SCOPED_TRACE(mxLookup ? "MX lookup" : "relay");
        ScriptedSmtpPeer peer({kUntilDataEnd});
        ScriptedDnsResponder dns([](const std::string&) { return std::vector<std::string>{}; });
        std::stop_source stop;
        stop.request_stop();
        SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                          platform::NetworkPort(peer.Port()), mxLookup);
        mailer.SetTimeouts(LongTimeouts());
        mailer.SetDnsPort(dns.Port());
        mailer.SetStop(stop.get_token());
        mailer.Run();
        EXPECT_FALSE(mailer.Delivered());
        EXPECT_FALSE(mailer.OutcomeUnknown());
        EXPECT_EQ(mailer.Response().substr(0, 4), "451 ");
        EXPECT_TRUE(peer.Received().empty());
        EXPECT_TRUE(dns.Queries().empty());
    }
}

// The data's end went out before the stop; the script holds the reply until the test has stopped
// the mailer, then plays `reply`.
std::vector<PeerStep> ReplyAfterTheStop(const std::vector<PeerStep>& reply) {
    std::vector<PeerStep> script(kUntilDataEnd.begin(), kUntilDataEnd.end() - 1);  // no stall
    script.push_back({PeerStep::Hold, ""});
    script.insert(script.end(), reply.begin(), reply.end());
    return script;
}

// A stop after the end of the data leaves the reply its grace: a 250 that comes within it, as from
// a busy server a moment after the stop, is a delivery.
TEST(SmtpStop, ADataEndAcceptedWithinTheGraceAfterTheStopIsADelivery) {
    ScriptedSmtpPeer peer({ReplyAfterTheStop({{PeerStep::Pause, "300"},
                                              {PeerStep::Send, "250 2.0.0 accepted\r\n"},
                                              {PeerStep::Expect, "QUIT"},
                                              {PeerStep::Send, "221 bye\r\n"}})});
    std::stop_source stop;
    SmtpMailer mailer = MailerFor(peer.Port(), stop.get_token());
    SmtpTimeouts timeouts = LongTimeouts();
    timeouts.stopReplyMs = 10 * 60'000;
    mailer.SetTimeouts(timeouts);
    auto run = std::async(std::launch::async, [&] { mailer.Run(); });
    ASSERT_TRUE(PeerReached(peer, 5));  // EHLO, MAIL, RCPT, DATA and the data itself
    stop.request_stop();
    peer.Release();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(mailer.Delivered());
    EXPECT_FALSE(mailer.OutcomeUnknown());
    EXPECT_EQ(mailer.Response(), "250 2.0.0 accepted");
}

// The grace after a stop is one bound for the whole reply: lines that trickle in, each well within
// it, do not renew it, so the mail ends as of unknown outcome long before the last line would come.
TEST(SmtpStop, AReplyTrickledAfterTheStopEndsAtTheGrace) {
    std::vector<PeerStep> trickle;
    for (int i = 0; i < 40; ++i) {
        trickle.push_back({PeerStep::Send, "250-line " + std::to_string(i) + "\r\n"});
        trickle.push_back({PeerStep::Pause, "100"});
    }
    trickle.push_back({PeerStep::Send, "250 last\r\n"});
    ScriptedSmtpPeer peer({ReplyAfterTheStop(trickle)});
    std::stop_source stop;
    SmtpMailer mailer = MailerFor(peer.Port(), stop.get_token());
    SmtpTimeouts timeouts = LongTimeouts();
    timeouts.stopReplyMs = 1000;  // ten lines' time: the forty lines take four times that
    mailer.SetTimeouts(timeouts);
    auto run = std::async(std::launch::async, [&] { mailer.Run(); });
    ASSERT_TRUE(PeerReached(peer, 5));
    stop.request_stop();
    peer.Release();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(mailer.Delivered());
    EXPECT_TRUE(mailer.OutcomeUnknown());
    EXPECT_EQ(mailer.Response().substr(0, 4), "451 ") << mailer.Response();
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

// A stop while the data goes to a relay that reads on cuts the data off where it is, and nothing
// follows on that connection: the relay sees the stream end in the middle of the data, with no end
// mark and no QUIT, which it would take for more of the data.
TEST(SmtpStop, AStopWhileTheDataIsSentEndsTheStreamWithNothingAfterIt) {
    std::vector<PeerStep> script(kUntilDataEnd.begin(), kUntilDataEnd.begin() + 9);  // up to "354"
    script.push_back({PeerStep::Expect, ""});  // the data's first line: the data is on its way
    script.push_back({PeerStep::Hold, ""});    // reads no more until the mail has been given up
    script.push_back({PeerStep::ReadToEnd, ""});
    ScriptedSmtpPeer peer({script});
    std::stop_source stop;
    SmtpMailer mailer = MailerFor(peer.Port(), stop.get_token(), BodyBeyondEveryBuffer());
    auto run = std::async(std::launch::async, [&] { mailer.Run(); });
    ASSERT_TRUE(PeerReached(peer, 5));  // EHLO, MAIL, RCPT, DATA and the data's first line
    stop.request_stop();
    // While the relay reads nothing, the rest of the data waits for room: the mailer must give the
    // mail up without it (a QUIT written after the cut would wait for room as well).
    const bool givenUp = run.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    peer.Release();
    EXPECT_TRUE(givenUp) << "the mailer still sends after the stop";
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(mailer.Delivered());
    EXPECT_FALSE(mailer.OutcomeUnknown());
    EXPECT_EQ(mailer.Response().substr(0, 4), "451 ") << mailer.Response();
    ASSERT_TRUE(PeerReached(peer, 6));
    const std::string end = peer.Received().back();
    ASSERT_EQ(end.rfind("END AFTER: ", 0), 0u) << end;
    EXPECT_EQ(end.find("QUIT"), std::string::npos) << end;
    EXPECT_EQ(end.find("\r\n.\r\n"), std::string::npos) << end;
}

}  // namespace
