// The SMTP transaction against a real server (aiosmtpd on loopback) and against a scripted peer for
// what real servers never do.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScriptedPeers.h"
#include "platform/SockLayer.h"
#include "smtp/Base64.h"
#include "smtp/SmtpMailer.h"
#include "tests/support/SmtpServerProcess.h"
#include "tests/support/TestProcess.h"

namespace {

using AiosmtpdServer = test_support::SmtpServerProcess;

// Waits short enough that a test fault shows as a failure, not a five-minute hang.
SmtpTimeouts RealServerTimeouts() {
    SmtpTimeouts t;
    t.connectMs = 5000;
    t.replyMs = 10000;
    t.dataEndMs = 10000;
    t.sendMs = 10000;
    return t;
}

SmtpMailer MailerFor(uint16_t port, const std::string& body = "Hello\n") {
    SmtpMailer mailer("Címzett <to@pelda.hu>", "Feladó <from@pelda.hu>", "Teszt", body, "127.0.0.1",
                      platform::NetworkPort(port), false);
    mailer.SetTimeouts(RealServerTimeouts());
    return mailer;
}

// For the scripted peer, whose stalls are meant to run into the time-outs.
SmtpTimeouts ShortTimeouts() {
    SmtpTimeouts t;
    t.connectMs = 2000;
    t.replyMs = 300;
    t.dataEndMs = 300;
    t.sendMs = 2000;
    return t;
}

TEST(SmtpDialogue, RelayDeliversEveryRecipientAndTheBodyIntact) {
    AiosmtpdServer server;
    SmtpMailer mailer = MailerFor(server.Port(), "first\n.\n..two dots\n.end\n");
    mailer.AddRecipient("cc@pelda.hu", SmtpMailer::kCc);
    mailer.AddRecipient("bcc@pelda.hu", SmtpMailer::kBcc);
    mailer.Run();
    EXPECT_EQ(mailer.Response().substr(0, 4), "250 ") << mailer.Response();
    ASSERT_EQ(server.MessageCount(), 1);
    EXPECT_EQ(server.Envelope(1), "from@pelda.hu\nto@pelda.hu\ncc@pelda.hu\nbcc@pelda.hu\n");
    std::string message = server.Message(1);
    // Dot transparency is undone by the server: every line arrives with its own dots.
    EXPECT_NE(message.find("\r\n\r\nfirst\r\n.\r\n..two dots\r\n.end\r\n"), std::string::npos) << message;
    EXPECT_EQ(message.find("bcc@pelda.hu"), std::string::npos);
}

TEST(SmtpDialogue, DottedRelayIsUsedAsItIsWithoutAnyLookup) {
    // 127.0.0.2 has no name anywhere: a reverse lookup before connecting would fail the mail.
    struct Case {
        const char* text;
        bool dotted;
    } cases[] = {{"127.0.0.2", true}, {"192.0.2.25", true}, {"localhost", false},
                 {"127.1", false},    {"1.2.3.4.5", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(SmtpHostEntry(c.text, 25).IsValid(), c.dotted) << c.text;

    AiosmtpdServer server({"--host", "127.0.0.2"});
    SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", "b", "127.0.0.2",
                      platform::NetworkPort(server.Port()), false);
    mailer.SetTimeouts(RealServerTimeouts());
    mailer.Run();
    EXPECT_EQ(mailer.Response().substr(0, 3), "250") << mailer.Response();
    EXPECT_EQ(server.MessageCount(), 1);
}

TEST(SmtpDialogue, AuthenticationLoginWithEitherPromptsAndPlain) {
    struct Case {
        const char* prompts;
        int32_t type;
    } cases[] = {{"classic", SmtpMailer::kAuthLogin},
                 {"aiosmtpd", SmtpMailer::kAuthLogin},
                 {"aiosmtpd", SmtpMailer::kAuthPlain}};
    for (const auto& c : cases) {
        AiosmtpdServer server({"--auth", "felhasznalo:Jelszó1", "--prompts", c.prompts});
        SmtpMailer mailer = MailerFor(server.Port());
        mailer.SetAuthType(c.type);
        mailer.SetUser("felhasznalo");
        mailer.SetPassword("Jelszó1");
        mailer.Run();
        EXPECT_EQ(mailer.Response().substr(0, 3), "250") << c.prompts << " " << mailer.Response();
        ASSERT_EQ(server.MessageCount(), 1) << c.prompts;
        EXPECT_NE(server.Envelope(1).find("AUTH felhasznalo\n"), std::string::npos);
    }
}

TEST(SmtpDialogue, WrongPasswordOrNoAuthenticationEndsWithTheServersRefusal) {
    AiosmtpdServer server({"--auth", "u:right"});
    SmtpMailer wrong = MailerFor(server.Port());
    wrong.SetUser("u");
    wrong.SetPassword("wrong");
    wrong.Run();
    EXPECT_EQ(wrong.Response().substr(0, 3), "535") << wrong.Response();

    SmtpMailer anonymous = MailerFor(server.Port());
    anonymous.Run();
    EXPECT_EQ(anonymous.Response().substr(0, 3), "530") << anonymous.Response();
    EXPECT_EQ(server.MessageCount(), 0);
}

TEST(SmtpDialogue, RefusedRecipientDoesNotStopTheOthersButRefusedDataFails) {
    AiosmtpdServer server({"--reject-rcpt", "cc@pelda.hu"});
    SmtpMailer mailer = MailerFor(server.Port());
    mailer.AddRecipient("cc@pelda.hu", SmtpMailer::kCc);
    mailer.Run();
    EXPECT_EQ(mailer.Response().substr(0, 3), "250") << mailer.Response();
    ASSERT_EQ(server.MessageCount(), 1);
    EXPECT_EQ(server.Envelope(1), "from@pelda.hu\nto@pelda.hu\n");

    AiosmtpdServer refusing({"--reject-data"});
    SmtpMailer refused = MailerFor(refusing.Port());
    refused.Run();
    EXPECT_EQ(refused.Response(), "550 5.7.1 Message content rejected");
}

TEST(SmtpDialogue, LocalRefusalsComeBeforeAnyConnection) {
    ScriptedSmtpPeer peer({});  // accepts nothing: any connection would show in Received()
    struct Case {
        std::string to, from, subject, attachmentName, reply;
    } cases[] = {
        {"to@pelda.hu", "from@pelda.hu", "Hi\r\nBcc: victim@x.hu", "a.txt",
         "554 Transaction failed: a line break or NUL byte in the subject; nothing was sent"},
        {"<to@pelda.hu\r\nRCPT TO:x@y.hu>", "from@pelda.hu", "s", "a.txt",
         "554 Transaction failed: a line break or NUL byte in the recipient; nothing was sent"},
        {"to@pelda.hu", "Evil\nX: y <from@pelda.hu>", "s", "a.txt",
         "554 Transaction failed: a line break or NUL byte in the sender; nothing was sent"},
        {"to@pelda.hu", "from@pelda.hu", std::string("s\0t", 3), "a.txt",
         "554 Transaction failed: a line break or NUL byte in the subject; nothing was sent"},
        {"to@pelda.hu", "from@pelda.hu", "s", "a.txt\r\n.\r\nQUIT",
         "554 Transaction failed: a line break or NUL byte in the attachment name; nothing was sent"},
        {"to@pelda.hu", "", "s", "a.txt", "451 Requested action aborted: local error who am I"},
        {std::string(300, 'a') + "@pelda.hu", "from@pelda.hu", "s", "a.txt",
         "554 Transaction failed: an address longer than 256 bytes; nothing was sent"},
    };
    for (const auto& c : cases) {
        SmtpMailer mailer(c.to, c.from, c.subject, "body", "127.0.0.1", platform::NetworkPort(peer.Port()),
                          false);
        mailer.AttachData(c.attachmentName, "QUJD");
        mailer.SetTimeouts(ShortTimeouts());
        mailer.Run();
        EXPECT_EQ(mailer.Response(), c.reply);
    }
    SmtpMailer noRecipient(false, platform::NetworkPort(peer.Port()));
    noRecipient.Run();
    EXPECT_EQ(noRecipient.Response(), "451 Requested action aborted: local error who am I mailing");
    SmtpMailer noServer("to@pelda.hu", "from@pelda.hu", "s", "b", "", 25, false);
    noServer.Run();
    EXPECT_EQ(noServer.Response(),
              "451 Requested action aborted: local error no SMTP/name server/smtp server");
    EXPECT_TRUE(peer.Received().empty());
}

// The usual opening of a scripted session, up to the EHLO answer.
std::vector<PeerStep> Opening(const std::string& ehloAnswer) {
    return {{PeerStep::Send, "220 scripted ESMTP\r\n"},
            {PeerStep::Expect, "EHLO "},
            {PeerStep::Send, ehloAnswer}};
}

std::vector<PeerStep> Then(std::vector<PeerStep> steps, const std::vector<PeerStep>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

const std::vector<PeerStep> kDelivery = {
    {PeerStep::Expect, "MAIL FROM:<from@pelda.hu>"},
    {PeerStep::Send, "250 ok\r\n"},
    {PeerStep::Expect, "RCPT TO:<to@pelda.hu>"},
    {PeerStep::Send, "250 ok\r\n"},
    {PeerStep::Expect, "DATA"},
    {PeerStep::Send, "354 go\r\n"},
    {PeerStep::ExpectData, ""},
    {PeerStep::Send, "250 queued\r\n"},
    {PeerStep::Expect, "QUIT"},
    {PeerStep::Send, "221 bye\r\n"},
};

TEST(SmtpDialogue, SplitMultiLineRepliesAreReadWhole) {
    // The EHLO reply arrives in pieces cut inside a line; AUTH LOGIN is on its last line.
    std::vector<PeerStep> script = {
        {PeerStep::Send, "220-scripted\r\n"},
        {PeerStep::Send, "220 ready\r\n"},
        {PeerStep::Expect, "EHLO "},
        {PeerStep::Send, "250-scripted.local\r\n250-SIZ"},
        {PeerStep::Send, "E 1000\r\n250 AUTH LOGIN"},
        {PeerStep::Send, "\r\n"},
        {PeerStep::Expect, "AUTH LOGIN"},
        {PeerStep::Send, "334 VXNlcm5hbWU6\r\n"},
        {PeerStep::Expect, Base64EncodeString("user", false)},
        {PeerStep::Send, "334 UGFzc3dvcmQ6\r\n"},
        {PeerStep::Expect, Base64EncodeString("secret", false)},
        {PeerStep::Send, "235 2.7.0 ok\r\n"},
    };
    ScriptedSmtpPeer peer({Then(script, kDelivery)});
    SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                      platform::NetworkPort(peer.Port()), false);
    mailer.SetUser("user");
    mailer.SetPassword("secret");
    mailer.SetTimeouts(ShortTimeouts());
    mailer.Run();
    EXPECT_EQ(mailer.Response(), "250 queued");
    for (const std::string& line : peer.Received())
        EXPECT_EQ(line.find("UNEXPECTED"), std::string::npos) << line;
}

TEST(SmtpDialogue, EhloRefusedFallsBackToHeloUnlessAuthenticationIsOn) {
    std::vector<PeerStep> helo =
        Then(Opening("500 what?\r\n"), {{PeerStep::Expect, "HELO "}, {PeerStep::Send, "250 hi\r\n"}});
    ScriptedSmtpPeer peer({Then(helo, kDelivery), Opening("500 what?\r\n")});
    SmtpMailer plain("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                     platform::NetworkPort(peer.Port()), false);
    plain.SetTimeouts(ShortTimeouts());
    plain.Run();
    EXPECT_EQ(plain.Response(), "250 queued");

    SmtpMailer withAuth("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                        platform::NetworkPort(peer.Port()), false);
    withAuth.SetTimeouts(ShortTimeouts());
    withAuth.SetUser("user");
    withAuth.Run();
    EXPECT_EQ(withAuth.Response(), "554 possibly trying to use AUTH without ESMTP server, ERROR!");
}

TEST(SmtpDialogue, UnofferedMechanismAndMalformedRepliesFail) {
    ScriptedSmtpPeer peer(
        {Opening("250-scripted\r\n250 AUTH CRAM-MD5\r\n"),
         {{PeerStep::Send, "220 ok\r\n"}, {PeerStep::Expect, "EHLO "}, {PeerStep::Send, "hello there\r\n"}},
         {{PeerStep::Send, "220 ok\r\n"},
          {PeerStep::Expect, "EHLO "},
          {PeerStep::Send, "250-a\r\n251 mixed codes\r\n"}},
         {{PeerStep::Send, "220 ok\r\n"},
          {PeerStep::Expect, "EHLO "},
          {PeerStep::Send, "250-" + std::string(5000, 'x') + "\r\n"}}});
    const char* expected[] = {"554 Ostrel only handles LOGIN or PLAIN authentication at present!",
                              "554 Transaction failed: EHLO receipt", "554 Transaction failed: EHLO receipt",
                              "554 Transaction failed: EHLO receipt"};
    for (const char* reply : expected) {
        SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                          platform::NetworkPort(peer.Port()), false);
        mailer.SetTimeouts(ShortTimeouts());
        mailer.SetUser("user");
        mailer.SetAuthType(SmtpMailer::kAuthPlain);
        mailer.Run();
        EXPECT_EQ(mailer.Response(), reply);
    }
}

TEST(SmtpDialogue, StallsAndDropsEndInTheirFailureTexts) {
    std::vector<PeerStep> untilData = Then(Opening("250 ok\r\n"), {{PeerStep::Expect, "MAIL FROM:"},
                                                                   {PeerStep::Send, "250 ok\r\n"},
                                                                   {PeerStep::Expect, "RCPT TO:"},
                                                                   {PeerStep::Send, "250 ok\r\n"},
                                                                   {PeerStep::Expect, "DATA"},
                                                                   {PeerStep::Send, "354 go\r\n"}});
    ScriptedSmtpPeer peer({
        {{PeerStep::Stall, ""}},                               // no greeting at all
        Then(Opening("250 ok\r\n"), {{PeerStep::Stall, ""}}),  // MAIL FROM unanswered
        Then(untilData, {{PeerStep::Drop, ""}}),               // connection dropped during DATA
        Then(untilData, {{PeerStep::ExpectData, ""}, {PeerStep::Stall, ""}}),  // end of data unanswered
    });
    const char* expected[] = {"554 Transaction failed: server connect response error.",
                              "554 MAIL FROM receipt error", "554 DATA, server response error (actual send)",
                              "554 DATA, server response error (actual send)"};
    for (const char* reply : expected) {
        SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", std::string(200000, 'z'), "127.0.0.1",
                          platform::NetworkPort(peer.Port()), false);
        mailer.SetTimeouts(ShortTimeouts());
        mailer.Run();
        EXPECT_EQ(mailer.Response(), reply);
    }
}

TEST(SmtpDialogue, NobodyListeningIsAConnectError) {
    uint16_t port;
    {
        ScriptedSmtpPeer closed({});
        port = closed.Port();
    }
    SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", "b", "127.0.0.1", platform::NetworkPort(port),
                      false);
    mailer.SetTimeouts(ShortTimeouts());
    mailer.Run();
    EXPECT_EQ(mailer.Response(), "554 Transaction failed: server connect error.");
}

}  // namespace
