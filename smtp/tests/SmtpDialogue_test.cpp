// The SMTP transaction against a real server (aiosmtpd on loopback) and against a scripted peer for
// what real servers never do.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "DnsReplies.h"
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
    // Only the connect, reply, data-end and send waits are set here; every other field of
    // SmtpTimeouts keeps its default.
    SmtpTimeouts t;
    t.connectMs = 5000;
    // Ten seconds is far more than a loopback server needs for any reply, so reaching it means the
    // test is faulty, not slow.
    t.replyMs = 10000;
    t.dataEndMs = 10000;
    t.sendMs = 10000;
    return t;
}

SmtpMailer MailerFor(uint16_t port, const std::string& body = "Hello\n") {
    // Both display names hold non-ASCII letters, so their header fields need encoding while the
    // bare addresses in MAIL FROM and RCPT TO stay plain ASCII.
    SmtpMailer mailer("Címzett <to@pelda.hu>", "Feladó <from@pelda.hu>", "Teszt", body, "127.0.0.1",
                      platform::NetworkPort(port), false);
    // The bounded waits are set before returning, so no test that uses this helper can forget
    // them.
    mailer.SetTimeouts(RealServerTimeouts());
    // Returning the local by value needs SmtpMailer to be movable or copyable.
    return mailer;
}

// For the scripted peer, whose stalls are meant to run into the time-outs.
SmtpTimeouts ShortTimeouts() {
    SmtpTimeouts t;
    t.connectMs = 2000;
    // The reply and data-end waits are a third of a second, so a Stall step ends an attempt
    // quickly; the connect and send waits stay at 2 s, which loopback never comes near.
    t.replyMs = 300;
    t.dataEndMs = 300;
    t.sendMs = 2000;
    return t;
}

// One message goes through a real server to three recipients; the envelope, the stored raw message
// and its MIME parse are each checked.
TEST(SmtpDialogue, RelayDeliversEveryRecipientAndTheBodyIntact) {
    AiosmtpdServer server;
    // A line too long for SMTP: its quoted-printable pieces start with dots as well.
    const std::string longLine(1500, '.');
    // Each line here starts with a dot: without dot stuffing the lone "." line would end the data
    // early and the later lines would be read as commands.
    SmtpMailer mailer = MailerFor(server.Port(), "first\n.\n..two dots\n.end\n" + longLine + "\n");
    mailer.AddRecipient("cc@pelda.hu", SmtpMailer::kCc);
    mailer.AddRecipient("bcc@pelda.hu", SmtpMailer::kBcc);
    mailer.Run();
    // "250 " with a blank after the code is a final single-line reply; Response holds the last
    // reply, here the answer to the end of the data.
    EXPECT_EQ(mailer.Response().substr(0, 4), "250 ") << mailer.Response();
    ASSERT_EQ(server.MessageCount(), 1);
    // The server records the sender first, then one recipient per line; the order shows the RCPT
    // TO commands follow To, Cc and Bcc as they were given.
    EXPECT_EQ(server.Envelope(1), "from@pelda.hu\nto@pelda.hu\ncc@pelda.hu\nbcc@pelda.hu\n");
    std::string message = server.Message(1);
    // Dot transparency is undone by the server: every line arrives with its own dots.
    EXPECT_NE(message.find("\r\n\r\nfirst\r\n.\r\n..two dots\r\n.end\r\n"), std::string::npos) << message;
    // The blind copy went only into an RCPT TO command, never into the header or body of the
    // stored message.
    EXPECT_EQ(message.find("bcc@pelda.hu"), std::string::npos);
    // The stored message is read back by the same parser fixture the compose tests use, so the
    // decoded text can be compared with the body as written.
    std::string parsed = test_support::RunAndCapture(
        {"/usr/bin/python3", NOLIX_FIXTURE_DIR "/mime_parse.py", server.MessagePath(1)});
    // The fixture prints the text in repr form, so "\\r\\n" here stands for the two characters
    // backslash-r and backslash-n, and the 1500 dots must come back as one unbroken line.
    EXPECT_NE(parsed.find("text 'first\\r\\n.\\r\\n..two dots\\r\\n.end\\r\\n" + longLine + "\\r\\n'\n"),
              std::string::npos)
        << parsed;
}

TEST(SmtpDialogue, DottedRelayIsUsedAsItIsWithoutAnyLookup) {
    // 127.0.0.2 has no name anywhere: a reverse lookup before connecting would fail the mail.
    struct Case {
        const char* text;
        bool dotted;
    } cases[] = {{"127.0.0.2", true}, {"192.0.2.25", true}, {"localhost", false},
                 {"127.1", false},    {"1.2.3.4.5", false}, {"", false}};
    // Only a dotted quad with exactly four parts counts: "127.1", five parts, a host name and the
    // empty string are all not dotted and would need a lookup.
    for (const auto& c : cases)
        EXPECT_EQ(SmtpHostEntry(c.text, 25).IsValid(), c.dotted) << c.text;

    AiosmtpdServer server({"--host", "127.0.0.2"});
    SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", "b", "127.0.0.2",
                      platform::NetworkPort(server.Port()), false);
    mailer.SetTimeouts(RealServerTimeouts());
    mailer.Run();
    // Only the reply code is compared; the text after it is the server's own wording.
    EXPECT_EQ(mailer.Response().substr(0, 3), "250") << mailer.Response();
    EXPECT_EQ(server.MessageCount(), 1);
}

// Login and plain authentication are each run against a fresh server that insists on credentials.
TEST(SmtpDialogue, AuthenticationLoginWithEitherPromptsAndPlain) {
    struct Case {
        // Selects how the server helper words its 334 prompts; the mailer must follow the login
        // exchange whatever the prompt texts are.
        const char* prompts;
        int32_t type;
    } cases[] = {{"classic", SmtpMailer::kAuthLogin},
                 {"aiosmtpd", SmtpMailer::kAuthLogin},
                 {"aiosmtpd", SmtpMailer::kAuthPlain}};
    for (const auto& c : cases) {
        // The password holds a non-ASCII letter, so the mailer must send the same UTF-8 bytes the
        // server was given for the check to succeed.
        AiosmtpdServer server({"--auth", "felhasznalo:Jelszó1", "--prompts", c.prompts});
        SmtpMailer mailer = MailerFor(server.Port());
        mailer.SetAuthType(c.type);
        mailer.SetUser("felhasznalo");
        mailer.SetPassword("Jelszó1");
        mailer.Run();
        EXPECT_EQ(mailer.Response().substr(0, 3), "250") << c.prompts << " " << mailer.Response();
        ASSERT_EQ(server.MessageCount(), 1) << c.prompts;
        // The server helper writes an "AUTH" line with the user name into the envelope it records
        // when the session was authenticated.
        EXPECT_NE(server.Envelope(1).find("AUTH felhasznalo\n"), std::string::npos);
    }
}

TEST(SmtpDialogue, WrongPasswordOrNoAuthenticationEndsWithTheServersRefusal) {
    AiosmtpdServer server({"--auth", "u:right"});
    SmtpMailer wrong = MailerFor(server.Port());
    wrong.SetUser("u");
    wrong.SetPassword("wrong");
    wrong.Run();
    // 535 is the server's refusal of the credentials; the mailer passes it on as its Response
    // unchanged.
    EXPECT_EQ(wrong.Response().substr(0, 3), "535") << wrong.Response();

    SmtpMailer anonymous = MailerFor(server.Port());
    anonymous.Run();
    // With no user set the mailer does not authenticate, and the server refuses the transaction
    // with 530, authentication required.
    EXPECT_EQ(anonymous.Response().substr(0, 3), "530") << anonymous.Response();
    // Neither attempt may leave a stored message behind.
    EXPECT_EQ(server.MessageCount(), 0);
}

TEST(SmtpDialogue, RefusedRecipientsDoNotStopTheOthersButRefusedDataFails) {
    struct Case {
        const char* refused;
        const char* envelope;
    } cases[] = {
        {"to@pelda.hu", "from@pelda.hu\ncc@pelda.hu\nbcc@pelda.hu\n"},
        {"cc@pelda.hu", "from@pelda.hu\nto@pelda.hu\nbcc@pelda.hu\n"},
        {"bcc@pelda.hu", "from@pelda.hu\nto@pelda.hu\ncc@pelda.hu\n"},
    };
    for (const auto& c : cases) {
        // The server refuses just the address named by the case, so each role of recipient is in
        // turn the refused one.
        AiosmtpdServer server({"--reject-rcpt", c.refused});
        SmtpMailer mailer = MailerFor(server.Port());
        mailer.AddRecipient("cc@pelda.hu", SmtpMailer::kCc);
        mailer.AddRecipient("bcc@pelda.hu", SmtpMailer::kBcc);
        mailer.Run();
        // A refused recipient does not fail the mail: the data was still sent for the other two
        // and accepted.
        EXPECT_TRUE(mailer.Delivered()) << c.refused;
        EXPECT_EQ(mailer.Response().substr(0, 3), "250") << mailer.Response();
        ASSERT_EQ(server.MessageCount(), 1) << c.refused;
        EXPECT_EQ(server.Envelope(1), c.envelope);
        // The refusal is kept per address with the server's reply line, without its CR LF.
        ASSERT_EQ(mailer.RefusedRecipients().size(), 1u) << c.refused;
        EXPECT_EQ(mailer.RefusedRecipients()[0].address, c.refused);
        EXPECT_EQ(mailer.RefusedRecipients()[0].reply, "550 5.1.1 No such user here");
    }

    // A server that accepts every recipient but refuses the data itself.
    AiosmtpdServer refusing({"--reject-data"});
    SmtpMailer refused = MailerFor(refusing.Port());
    refused.Run();
    // Here the data was refused, so the mail is not delivered and Response is exactly the server's
    // refusal.
    EXPECT_FALSE(refused.Delivered());
    EXPECT_EQ(refused.Response(), "550 5.7.1 Message content rejected");
}

TEST(SmtpDialogue, LocalRefusalsComeBeforeAnyConnection) {
    // With no script, any connection the mailer made would be recorded and fail the check at the
    // end of the test.
    ScriptedSmtpPeer peer({});  // accepts nothing: any connection would show in Received()
    struct Case {
        // Each case breaks one input: a CR, LF or NUL in a field that goes into the header or a
        // command, an empty sender, an overlong address or a non-ASCII address.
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
        // Without SMTPUTF8 such an address cannot go into RCPT TO or MAIL FROM as it is.
        {"Tünde <tünde@pelda.hu>", "from@pelda.hu", "s", "a.txt",
         "554 Transaction failed: an address that is not plain ASCII; nothing was sent"},
        {"to@pelda.hu", "feladó@pelda.hu", "s", "a.txt",
         "554 Transaction failed: an address that is not plain ASCII; nothing was sent"},
        {"to@pelda.hu\t", "from@pelda.hu", "s", "a.txt",
         "554 Transaction failed: an address that is not plain ASCII; nothing was sent"},
    };
    for (const auto& c : cases) {
        SmtpMailer mailer(c.to, c.from, c.subject, "body", "127.0.0.1", platform::NetworkPort(peer.Port()),
                          false);
        // The result is not checked: for the bad attachment name the refusal under test shows in
        // Response after Run.
        mailer.AttachData(c.attachmentName, "QUJD");
        mailer.SetTimeouts(ShortTimeouts());
        mailer.Run();
        EXPECT_EQ(mailer.Response(), c.reply);
    }
    // A mailer made without any addresses, which must stop before connecting because it has no
    // recipient.
    SmtpMailer noRecipient(false, platform::NetworkPort(peer.Port()));
    noRecipient.Run();
    EXPECT_EQ(noRecipient.Response(), "451 Requested action aborted: local error who am I mailing");
    // An empty server name is refused before any connection as well.
    SmtpMailer noServer("to@pelda.hu", "from@pelda.hu", "s", "b", "", 25, false);
    noServer.Run();
    EXPECT_EQ(noServer.Response(),
              "451 Requested action aborted: local error no SMTP/name server/smtp server");
    // Not one command reached the peer, so every refusal above came before connecting.
    EXPECT_TRUE(peer.Received().empty());
}

// The usual opening of a scripted session, up to the EHLO answer.
std::vector<PeerStep> Opening(const std::string& ehloAnswer) {
    // The greeting and the EHLO answer every script shares; "EHLO " is matched as a prefix, since
    // the name after it differs between hosts.
    return {{PeerStep::Send, "220 scripted ESMTP\r\n"},
            {PeerStep::Expect, "EHLO "},
            {PeerStep::Send, ehloAnswer}};
}

// The steps are taken by value so constant scripts can be joined without changing them; the joined
// copy is returned.
std::vector<PeerStep> Then(std::vector<PeerStep> steps, const std::vector<PeerStep>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// The rest of a successful one-recipient transaction after the EHLO answer; ExpectData takes the
// whole data up to its end mark and "250 queued" is the reply the tests then expect as Response.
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

// A session up to the DATA command, everything before it accepted.
const std::vector<PeerStep> kUpToData = Then(Opening("250 ok\r\n"), {{PeerStep::Expect, "MAIL FROM:"},
                                                                     {PeerStep::Send, "250 ok\r\n"},
                                                                     {PeerStep::Expect, "RCPT TO:"},
                                                                     {PeerStep::Send, "250 ok\r\n"},
                                                                     {PeerStep::Expect, "DATA"}});

// A multi-line reply cut across writes inside its lines must be put together before the mailer
// acts on it.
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
    // The authentication steps are followed by the normal delivery, so a correct dialogue ends
    // with "250 queued".
    ScriptedSmtpPeer peer({Then(script, kDelivery)});
    SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                      platform::NetworkPort(peer.Port()), false);
    mailer.SetUser("user");
    mailer.SetPassword("secret");
    mailer.SetTimeouts(ShortTimeouts());
    mailer.Run();
    EXPECT_EQ(mailer.Response(), "250 queued");
    // A line recorded with "UNEXPECTED" means a command came in that the script did not expect at
    // that step.
    for (const std::string& line : peer.Received())
        EXPECT_EQ(line.find("UNEXPECTED"), std::string::npos) << line;
}

// The name after EHLO/HELO in a recorded command: a fully qualified name or our address literal.
void ExpectGreetingName(const std::string& command) {
    // "EHLO " and "HELO " are both five characters, so the name starts at offset 5 either way.
    std::string name = command.substr(5);
    bool literal = name == "[127.0.0.1]";
    // A name passes when it has a dot and does not start with '[', for example "mail.x.hu"; "vm"
    // fails; an empty name never reaches name[0] because find already returned npos.
    bool qualified = name.find('.') != std::string::npos && name[0] != '[';
    EXPECT_TRUE(literal || qualified) << command;
}

// A 500 answer to EHLO must lead to HELO, but not when authentication is set, since AUTH is an
// ESMTP extension.
TEST(SmtpDialogue, EhloRefusedFallsBackToHeloUnlessAuthenticationIsOn) {
    // The first script refuses EHLO and accepts HELO; the second, for the next connection, ends
    // after refusing EHLO.
    std::vector<PeerStep> helo =
        Then(Opening("500 what?\r\n"), {{PeerStep::Expect, "HELO "}, {PeerStep::Send, "250 hi\r\n"}});
    ScriptedSmtpPeer peer({Then(helo, kDelivery), Opening("500 what?\r\n")});
    SmtpMailer plain("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                     platform::NetworkPort(peer.Port()), false);
    plain.SetTimeouts(ShortTimeouts());
    plain.Run();
    EXPECT_EQ(plain.Response(), "250 queued");
    EXPECT_TRUE(plain.Delivered());
    std::vector<std::string> received = peer.Received();
    // Seven commands: EHLO, HELO, MAIL FROM, RCPT TO, DATA, the data as one recorded entry, and
    // QUIT.
    ASSERT_EQ(received.size(), 7u);
    EXPECT_EQ(received[0].substr(0, 5), "EHLO ");
    ExpectGreetingName(received[0]);
    // HELO repeats exactly the greeting name EHLO carried.
    EXPECT_EQ(received[1], "HELO " + received[0].substr(5));
    EXPECT_EQ(received[2], "MAIL FROM:<from@pelda.hu>");
    EXPECT_EQ(received[6], "QUIT");

    SmtpMailer withAuth("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                        platform::NetworkPort(peer.Port()), false);
    withAuth.SetTimeouts(ShortTimeouts());
    withAuth.SetUser("user");
    withAuth.Run();
    // With a user set the refused EHLO is final and the mailer does not try HELO.
    EXPECT_EQ(withAuth.Response(), "554 possibly trying to use AUTH without ESMTP server, ERROR!");
    received = peer.Received();
    // Received keeps every connection's commands: seven from the first session, then only this
    // EHLO.
    ASSERT_EQ(received.size(), 8u);  // the EHLO, and no HELO after it
    EXPECT_EQ(received[7].substr(0, 5), "EHLO ");
}

TEST(SmtpDialogue, GreetingNameIsQualifiedOrTheAddressLiteral) {
    // htonl puts the address in network byte order, which is how this test hands the uint32_t to
    // GreetingName.
    const uint32_t local = htonl(0xC0000201);  // 192.0.2.1
    struct Case {
        const char* canonical;
        uint32_t address;
        const char* name;
    } cases[] = {
        {"mail.pelda.hu", local, "mail.pelda.hu"},
        {"mail.pelda.hu.", local, "mail.pelda.hu"},
        {"vm", local, "[192.0.2.1]"},
        {"", local, "[192.0.2.1]"},
        {"bad name.pelda.hu", local, "[192.0.2.1]"},
        {"a..hu", local, "[192.0.2.1]"},
        {"", 0, "localhost"},
    };
    // A trailing dot is dropped; a single label, an empty name, a blank inside or an empty label
    // falls back to the address literal; without an address the name is "localhost".
    for (const auto& c : cases)
        EXPECT_EQ(SmtpMailer::GreetingName(c.canonical, c.address), c.name) << c.canonical;
}

// The opening with a one-line EHLO answer and an accepted MAIL FROM; each case adds its own RCPT
// TO steps for the two recipients.
const std::vector<PeerStep> kTwoRecipientsUntilMail = {
    {PeerStep::Send, "220 scripted ESMTP\r\n"},
    {PeerStep::Expect, "EHLO "},
    {PeerStep::Send, "250 ok\r\n"},
    {PeerStep::Expect, "MAIL FROM:"},
    {PeerStep::Send, "250 ok\r\n"},
};

// No RCPT answer, refusal, silence or wrong DATA answer counts as a delivery; only an answer to
// the end of the data does.
TEST(SmtpDialogue, OnlyTheAnswerToTheDataIsADelivery) {
    struct Case {
        const char* what;
        std::vector<PeerStep> script;
        std::string reply;
        // The first recorded command is the EHLO, whose name varies, so the list starts after it.
        std::vector<std::string> commands;  // what the peer got after EHLO
        size_t refused;
    } cases[] = {
        {"every recipient refused: no DATA, the first refusal is the reply",
         Then(kTwoRecipientsUntilMail, {{PeerStep::Expect, "RCPT TO:"},
                                        {PeerStep::Send, "550 5.1.1 first refusal\r\n"},
                                        {PeerStep::Expect, "RCPT TO:"},
                                        {PeerStep::Send, "554 5.7.1 second refusal\r\n"},
                                        {PeerStep::Expect, "QUIT"},
                                        {PeerStep::Send, "221 bye\r\n"}}),
         "550 5.1.1 first refusal",
         {"MAIL FROM:<from@pelda.hu>", "RCPT TO:<to@pelda.hu>", "RCPT TO:<cc@pelda.hu>", "QUIT"},
         2},
        // The answer to RCPT comes only after the next command; it must not be taken for that one's.
        {"late answer to RCPT",
         Then(kTwoRecipientsUntilMail, {{PeerStep::Expect, "RCPT TO:"},
                                        {PeerStep::Expect, ""},
                                        {PeerStep::Send, "250 late\r\n"},
                                        {PeerStep::Expect, ""},
                                        {PeerStep::Send, "250 late\r\n"},
                                        {PeerStep::Expect, ""},
                                        {PeerStep::Send, "250 late\r\n"}}),
         "554 RCPT TO receipt error",
         {"MAIL FROM:<from@pelda.hu>", "RCPT TO:<to@pelda.hu>"},
         0},
        {"silent after MAIL FROM: one wait, not one per recipient",
         Then(kTwoRecipientsUntilMail, {{PeerStep::Stall, ""}}),
         "554 RCPT TO receipt error",
         {"MAIL FROM:<from@pelda.hu>", "STALLED: RCPT TO:<to@pelda.hu>"},
         0},
        {"DATA answered with 250 instead of 354",
         Then(kTwoRecipientsUntilMail, {{PeerStep::Expect, "RCPT TO:"},
                                        {PeerStep::Send, "250 ok\r\n"},
                                        {PeerStep::Expect, "RCPT TO:"},
                                        {PeerStep::Send, "250 ok\r\n"},
                                        {PeerStep::Expect, "DATA"},
                                        {PeerStep::Send, "250 ok\r\n"},
                                        {PeerStep::Expect, "QUIT"},
                                        {PeerStep::Send, "221 bye\r\n"}}),
         "554 Transaction failed: the message was not accepted; last reply: 250 ok",
         {"MAIL FROM:<from@pelda.hu>", "RCPT TO:<to@pelda.hu>", "RCPT TO:<cc@pelda.hu>", "DATA", "QUIT"},
         0},
    };
    // Every case gets a fresh peer and a second recipient, so two RCPT TO commands are possible.
    for (const auto& c : cases) {
        ScriptedSmtpPeer peer({c.script});
        SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                          platform::NetworkPort(peer.Port()), false);
        // The Cc recipient makes two RCPT TO commands, which the refusal and silence cases rely
        // on.
        mailer.AddRecipient("cc@pelda.hu", SmtpMailer::kCc);
        mailer.SetTimeouts(ShortTimeouts());
        mailer.Run();
        EXPECT_FALSE(mailer.Delivered()) << c.what;
        EXPECT_EQ(mailer.Response(), c.reply) << c.what;
        // When both recipients are refused both are listed; in the other cases none is.
        EXPECT_EQ(mailer.RefusedRecipients().size(), c.refused) << c.what;
        std::vector<std::string> received = peer.Received();
        ASSERT_FALSE(received.empty()) << c.what;
        // The commands show the mailer sent nothing after a failure it could not resolve, not even
        // QUIT in the late and silent cases.
        EXPECT_EQ(std::vector<std::string>(received.begin() + 1, received.end()), c.commands) << c.what;
    }
}

// Runs the mailer on a thread of its own and waits for it far longer than the waits the test allows,
// yet far shorter than the time-outs it must not use. When it is still running then, the peers are
// stopped so that it ends, and the test fails instead of hanging.
template <typename... Peers>
bool RunsToEnd(SmtpMailer& mailer, std::unique_ptr<Peers>&... peers) {
    // std::launch::async makes the call run on a new thread, so this thread can stop waiting after
    // the limit.
    auto run = std::async(std::launch::async, [&mailer] { mailer.Run(); });
    // Sixty seconds is far longer than any short wait a test allows and far shorter than the
    // ten-minute time-outs.
    if (run.wait_for(std::chrono::seconds(60)) == std::future_status::ready)
        return true;
    (peers.reset(), ...);
    // The thread must end before returning, because the lambda holds a reference to the caller's
    // mailer.
    run.wait();
    return false;
}

// Time-outs no test may wait out.
SmtpTimeouts LongTimeouts() {
    SmtpTimeouts t;
    // Ten minutes each for connect, reply, data end, send and the DNS reply; quitMs and
    // wholeMailMs keep their defaults unless a test sets them.
    t.connectMs = t.replyMs = t.dataEndMs = t.sendMs = t.dnsReplyMs = 10 * 60'000;
    return t;
}

TEST(SmtpDialogue, AnUnansweredQuitAfterDeliveryGetsOnlyItsShortWait) {
    std::vector<PeerStep> script = Then(Opening("250 ok\r\n"), kDelivery);
    // Drops the last step of kDelivery, the "221 bye", so QUIT is received but never answered.
    script.resize(script.size() - 1);  // no answer to QUIT
    script.push_back({PeerStep::Stall, ""});
    auto peer = std::make_unique<ScriptedSmtpPeer>(std::vector<std::vector<PeerStep>>{script});
    SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                      platform::NetworkPort(peer->Port()), false);
    SmtpTimeouts timeouts = LongTimeouts();
    // Only the wait for QUIT's answer is short, 50 ms; waited with the ten-minute reply time-out,
    // RunsToEnd would give up at 60 s.
    timeouts.quitMs = 50;
    mailer.SetTimeouts(timeouts);
    ASSERT_TRUE(RunsToEnd(mailer, peer)) << "the QUIT answer was waited for with the reply time-out";
    // A QUIT left unanswered does not undo a delivery the data's 250 had already made.
    EXPECT_TRUE(mailer.Delivered());
    EXPECT_EQ(mailer.Response(), "250 queued");
}

TEST(SmtpDialogue, TheWholeMailIsBoundedWhateverEachWaitAllows) {
    SmtpTimeouts timeouts = LongTimeouts();
    // 300 ms for the whole mail, while each single wait allows ten minutes.
    timeouts.wholeMailMs = 300;

    // A relay that never greets.
    auto relay =
        std::make_unique<ScriptedSmtpPeer>(std::vector<std::vector<PeerStep>>{{{PeerStep::Stall, ""}}});
    // The relay greets never, so only the bound of the whole mail can end the wait for its
    // greeting.
    SmtpMailer toRelay("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                       platform::NetworkPort(relay->Port()), false);
    toRelay.SetTimeouts(timeouts);
    ASSERT_TRUE(RunsToEnd(toRelay, relay));
    EXPECT_EQ(toRelay.Response(), "554 Transaction failed: server connect response error.");

    // Two exchangers that never greet: the second gets only what the first left of the bound.
    auto exchangers = std::make_unique<ScriptedSmtpPeer>(
        std::vector<std::vector<PeerStep>>{{{PeerStep::Stall, ""}}, {{PeerStep::Stall, ""}}});
    auto dns = std::make_unique<ScriptedDnsResponder>([](const std::string& q) {
        using namespace dns_test;
        return std::vector<std::string>{Header(QueryId(q), 0, 1, 2, 0, 0) + q.substr(12) +
                                        Mx(10, Name("127.0.0.1")) + Mx(20, Name("127.0.0.1"))};
    });
    // true makes the mailer find the exchangers by an MX lookup; both exchangers are reached on
    // the scripted peer's port.
    SmtpMailer viaMx("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                     platform::NetworkPort(exchangers->Port()), true);
    viaMx.SetDnsPort(dns->Port());
    viaMx.SetTimeouts(timeouts);
    // The name server is passed too, so if the mailer hangs it is stopped along with the
    // exchangers.
    ASSERT_TRUE(RunsToEnd(viaMx, exchangers, dns));
    EXPECT_EQ(viaMx.Response(), "554 Transaction failed: server connect response error.");

    // A name server that never answers, asked twice.
    auto silent =
        std::make_unique<ScriptedDnsResponder>([](const std::string&) { return std::vector<std::string>{}; });
    // The name server never answers, so port 25 is never connected to.
    SmtpMailer unanswered("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1", 25, true);
    unanswered.SetDnsPort(silent->Port());
    unanswered.SetTimeouts(timeouts);
    ASSERT_TRUE(RunsToEnd(unanswered, silent));
    // Both questions go unanswered and together stay within the bound, ending with no exchanger
    // found.
    EXPECT_EQ(unanswered.Response(), "451 Requested action aborted: No MX records ascertained");
}

TEST(SmtpDialogue, UnofferedMechanismAndMalformedRepliesFail) {
    // Four scripts, one per connection in order: an EHLO offering only CRAM-MD5, a line with no
    // code, a reply mixing codes 250 and 251, and a 5000-byte reply line.
    ScriptedSmtpPeer peer(
        {Opening("250-scripted\r\n250 AUTH CRAM-MD5\r\n"),
         {{PeerStep::Send, "220 ok\r\n"}, {PeerStep::Expect, "EHLO "}, {PeerStep::Send, "hello there\r\n"}},
         {{PeerStep::Send, "220 ok\r\n"},
          {PeerStep::Expect, "EHLO "},
          {PeerStep::Send, "250-a\r\n251 mixed codes\r\n"}},
         {{PeerStep::Send, "220 ok\r\n"},
          {PeerStep::Expect, "EHLO "},
          {PeerStep::Send, "250-" + std::string(5000, 'x') + "\r\n"}}});
    // Only the first attempt gets far enough to refuse the mechanism; the other three fail at
    // reading the EHLO answer.
    const char* expected[] = {"554 Ostrel only handles LOGIN or PLAIN authentication at present!",
                              "554 Transaction failed: EHLO receipt", "554 Transaction failed: EHLO receipt",
                              "554 Transaction failed: EHLO receipt"};
    for (const char* reply : expected) {
        SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                          platform::NetworkPort(peer.Port()), false);
        mailer.SetTimeouts(ShortTimeouts());
        // A user set makes the mailer want authentication, so the mechanisms the server offers
        // matter in the first attempt.
        mailer.SetUser("user");
        mailer.SetAuthType(SmtpMailer::kAuthPlain);
        mailer.Run();
        EXPECT_EQ(mailer.Response(), reply);
    }
}

const char* const kNoAnswerToDataEnd =
    "451 The server did not answer the end of the data; whether the mail was delivered is unknown";
// The text ends in "its answer: ", to which the tests append the first reply line that came after
// the data.
const char* const kUnclearAnswerToDataEnd =
    "451 The server's answer to the end of the data is not clear; whether the mail was delivered is "
    "unknown; its answer: ";

TEST(SmtpDialogue, StallsAndDropsEndInTheirFailureTexts) {
    // The session up to DATA with the 354 that invites the data.
    std::vector<PeerStep> untilData = Then(kUpToData, {{PeerStep::Send, "354 go\r\n"}});
    // Four scripts for four connections in order, one per case below.
    ScriptedSmtpPeer peer({
        {{PeerStep::Stall, ""}},                               // no greeting at all
        Then(Opening("250 ok\r\n"), {{PeerStep::Stall, ""}}),  // MAIL FROM unanswered
        Then(untilData, {{PeerStep::Drop, ""}}),               // connection dropped during DATA
        Then(untilData, {{PeerStep::ExpectData, ""}, {PeerStep::Stall, ""}}),  // end of data unanswered
    });
    struct Case {
        std::string body;
        const char* reply;
        bool outcomeUnknown;
    } cases[] = {
        {"z", "554 Transaction failed: server connect response error.", false},
        {"z", "554 MAIL FROM receipt error", false},
        // More data than the buffers on the way hold: the drop cuts it short before its end mark.
        {BodyBeyondEveryBuffer(), "554 DATA, server response error (actual send)", false},
        {std::string(200000, 'z'), kNoAnswerToDataEnd, true},
    };
    for (const Case& c : cases) {
        SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", c.body, "127.0.0.1",
                          platform::NetworkPort(peer.Port()), false);
        mailer.SetTimeouts(ShortTimeouts());
        mailer.Run();
        EXPECT_EQ(mailer.Response(), c.reply);
        // Only when the whole data went out and no answer came is the outcome unknown; the earlier
        // failures leave no doubt that nothing was delivered.
        EXPECT_EQ(mailer.OutcomeUnknown(), c.outcomeUnknown) << c.reply;
        EXPECT_FALSE(mailer.Delivered()) << c.reply;
    }
}

// What the server does after DATA. Once it has the whole data, end mark included, only 250 alone is
// a delivery and only a refusal (4xx, 5xx) alone is "not sent": an answer beside another one (with
// it, or before the answer to QUIT) leaves open which was the data's, and anything else leaves the
// outcome unknown. With two exchangers, the second never hears of a mail the first one got in full,
// whatever the first answered; it gets the mail only when the first never had the end mark.
TEST(SmtpDialogue, TheAnswerToTheDataEndDecidesAndNoOtherExchangerGetsTheMail) {
    // The ordinary end of a session after the data's answer.
    const std::vector<PeerStep> kQuit = {{PeerStep::Expect, "QUIT"}, {PeerStep::Send, "221 bye\r\n"}};
    // Prepends the 354 and the reading of the whole data to the steps a case takes after them.
    const auto afterTheData = [](const std::vector<PeerStep>& steps) {
        return Then({{PeerStep::Send, "354 go\r\n"}, {PeerStep::ExpectData, ""}}, steps);
    };
    struct Case {
        const char* what;
        std::vector<PeerStep> afterDataCommand;
        bool delivered;
        bool outcomeUnknown;
        std::string reply;
        // Only the case where the first exchanger never got the end mark sets this.
        bool secondExchangerGetsIt = false;
    } cases[] = {
        {"250", afterTheData(Then({{PeerStep::Send, "250 2.0.0 Ok\r\n"}}, kQuit)), true, false,
         "250 2.0.0 Ok"},
        {"250 and one more line before QUIT",
         afterTheData({{PeerStep::Send, "250 2.0.0 Ok\r\n250 2.0.0 queued as 12345\r\n"}}), false, true,
         kUnclearAnswerToDataEnd + std::string("250 2.0.0 Ok")},
        {"250 and a refusal in the same write", afterTheData({{PeerStep::Send, "250 queued\r\n550 no\r\n"}}),
         false, true, kUnclearAnswerToDataEnd + std::string("250 queued")},
        {"closed without an answer", afterTheData({{PeerStep::Drop, ""}}), false, true, kNoAnswerToDataEnd},
        {"silent past the data-end wait", afterTheData({{PeerStep::Stall, ""}}), false, true,
         kNoAnswerToDataEnd},
        {"an answer no data end has", afterTheData({{PeerStep::Send, "354 go on\r\n"}}), false, true,
         kUnclearAnswerToDataEnd + std::string("354 go on")},
        {"451", afterTheData(Then({{PeerStep::Send, "451 4.3.0 try later\r\n"}}, kQuit)), false, false,
         "451 4.3.0 try later"},
        {"554", afterTheData(Then({{PeerStep::Send, "554 5.6.0 refused\r\n"}}, kQuit)), false, false,
         "554 5.6.0 refused"},
        {"a refusal and a 250 in the same write",
         afterTheData({{PeerStep::Send, "550 5.7.1 no\r\n250 2.0.0 queued\r\n"}}), false, true,
         kUnclearAnswerToDataEnd + std::string("550 5.7.1 no")},
        {"a refusal and QUIT's answer, before QUIT, in the same write",
         afterTheData({{PeerStep::Send, "554 5.6.0 refused\r\n221 bye\r\n"}}), false, true,
         kUnclearAnswerToDataEnd + std::string("554 5.6.0 refused")},
        {"a refusal, and a piece of another answer before the close",
         afterTheData({{PeerStep::Send, "550 5.7.1 no\r\n"},
                       {PeerStep::Expect, "QUIT"},
                       {PeerStep::Send, "250 2.0"},
                       {PeerStep::Drop, ""}}),
         false, true, kUnclearAnswerToDataEnd + std::string("550 5.7.1 no")},
        // QUIT answered by a line that is no reply: the 250 may have belonged to an earlier command.
        {"250, then a line that is no reply in place of QUIT's answer, and the close",
         afterTheData({{PeerStep::Send, "250 2.0.0 Ok\r\n"},
                       {PeerStep::Expect, "QUIT"},
                       {PeerStep::SendThenDrop, "hello\r\n"}}),
         false, true, kUnclearAnswerToDataEnd + std::string("250 2.0.0 Ok")},
        // The 250 comes only once QUIT is there: no look right after the refusal can see it.
        {"a refusal, and a 250 before the answer to QUIT",
         afterTheData({{PeerStep::Send, "450 4.3.0 try later\r\n"},
                       {PeerStep::Expect, "QUIT"},
                       {PeerStep::Send, "250 2.0.0 queued\r\n221 bye\r\n"}}),
         false, true, kUnclearAnswerToDataEnd + std::string("450 4.3.0 try later")},
        // The refusal goes out once the first line of the data is in, the 250 after its end mark.
        {"a refusal in the middle of the data, then a 250",
         Then({{PeerStep::Send, "354 go\r\n"},
               {PeerStep::Expect, ""},
               {PeerStep::Send, "554 5.6.0 not now\r\n"},
               {PeerStep::ExpectData, ""},
               {PeerStep::Send, "250 2.0.0 queued\r\n"}},
              kQuit),
         false, true, kUnclearAnswerToDataEnd + std::string("554 5.6.0 not now")},
        // Not a byte of the data reached the relay: the next exchanger gets the mail.
        {"354, then the connection closed",
         {{PeerStep::SendThenDrop, "354 go\r\n"}},
         true,
         false,
         "250 queued",
         true},
    };
    // Both exchangers are this one peer: its second script is for a second connection.
    const std::vector<PeerStep> secondExchanger = Then(Opening("250 ok\r\n"), kDelivery);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each peer gets the case's script for the first connection and a full delivery for a
        // second one, if the mailer makes it.
        ScriptedSmtpPeer peer({Then(kUpToData, c.afterDataCommand), secondExchanger});
        ScriptedDnsResponder dns([](const std::string& query) {
            using namespace dns_test;
            return std::vector<std::string>{Header(QueryId(query), 0, 1, 2, 0, 0) + query.substr(12) +
                                            Mx(10, Name("127.0.0.1")) + Mx(20, Name("127.0.0.1"))};
        });
        // true makes the mailer look up exchangers, so it could try the second one after the first
        // fails.
        SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                          platform::NetworkPort(peer.Port()), true);
        mailer.SetDnsPort(dns.Port());
        mailer.SetTimeouts(ShortTimeouts());
        mailer.Run();
        EXPECT_EQ(mailer.Delivered(), c.delivered);
        EXPECT_EQ(mailer.OutcomeUnknown(), c.outcomeUnknown);
        EXPECT_EQ(mailer.Response(), c.reply);
        const std::vector<std::string> received = peer.Received();
        // rfind with position 0 tests for a prefix; the count of EHLO commands is the number of
        // sessions the mailer opened.
        EXPECT_EQ(std::count_if(received.begin(), received.end(),
                                [](const std::string& r) { return r.rfind("EHLO ", 0) == 0; }),
                  c.secondExchangerGetsIt ? 2 : 1);
        // At least EHLO, MAIL FROM, RCPT TO, DATA and the data itself.
        ASSERT_GE(received.size(), 5u);
        if (c.secondExchangerGetsIt) {
            // In the second session the data is next to last, followed only by QUIT.
            EXPECT_EQ(received[received.size() - 2].substr(0, 5), "From:")  // then its QUIT
                << "the second exchanger did not get the data";
        } else {
            // In the first session the data is the fifth command, right after DATA.
            EXPECT_EQ(received[4].substr(0, 5), "From:") << "the first exchanger did not get the data";
        }
    }
}

TEST(SmtpDialogue, NobodyListeningIsAConnectError) {
    uint16_t port;
    {
        // The peer is destroyed at the end of this block, so its port is known but nothing listens
        // on it any more.
        ScriptedSmtpPeer closed({});
        port = closed.Port();
    }
    SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", "b", "127.0.0.1", platform::NetworkPort(port),
                      false);
    mailer.SetTimeouts(ShortTimeouts());
    mailer.Run();
    // A refused connection is a connect error, distinct from the connect response error of a
    // silent server.
    EXPECT_EQ(mailer.Response(), "554 Transaction failed: server connect error.");
}

TEST(SmtpDialogue, RepliesThatCameBeforeTheirCommandFailTheAttempt) {
    // A reply line of exactly 1024 bytes: the reading takes 1024 bytes at a time, so the reply that
    // follows it in the same write is still in the socket, not read, when the next command is due.
    const std::string wholeRead = "354 " + std::string(1018, 'g') + "\r\n";
    // The four commands a session sends up to DATA, matched by prefix in each case below.
    const std::vector<std::string> commandsToData = {"EHLO ", "MAIL FROM:<from@pelda.hu>",
                                                     "RCPT TO:<to@pelda.hu>", "DATA"};
    struct Case {
        const char* what;
        std::vector<PeerStep> script;
        // Each entry is matched as a prefix of the recorded command, since the EHLO name varies.
        std::vector<std::string> commands;  // what the peer got, each by its start
        bool authenticate;
        // Only the last case needs a body larger than the buffers on the way.
        std::string body = "body";
    } cases[] = {
        {"a reply with the greeting",
         {{PeerStep::Send, "220 ok\r\n250 ahead\r\n"}, {PeerStep::Stall, ""}},
         {},
         false},
        {"two replies to EHLO",
         Then(Opening("250 ok\r\n250 ahead\r\n"), {{PeerStep::Stall, ""}}),
         {"EHLO "},
         false},
        {"a reply ahead of the password",
         Then(Opening("250 AUTH LOGIN\r\n"), {{PeerStep::Expect, "AUTH LOGIN"},
                                              {PeerStep::Send, "334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n"}}),
         {"EHLO ", "AUTH LOGIN"},
         true},
        {"two replies to RCPT",
         Then(Opening("250 ok\r\n"), {{PeerStep::Expect, "MAIL FROM:"},
                                      {PeerStep::Send, "250 ok\r\n"},
                                      {PeerStep::Expect, "RCPT TO:"},
                                      {PeerStep::Send, "250 ok\r\n250 ahead\r\n"}}),
         {"EHLO ", "MAIL FROM:<from@pelda.hu>", "RCPT TO:<to@pelda.hu>"},
         false},
        // The relay answers DATA with "354" and "250" in one write, then refuses the data.
        {"354 and 250 in one write",
         Then(kUpToData, {{PeerStep::Send, "354 go\r\n250 ok\r\n"},
                          {PeerStep::ExpectData, ""},
                          {PeerStep::Send, "550 no\r\n"}}),
         commandsToData, false},
        {"the reply ahead still unread in the socket",
         Then(kUpToData, {{PeerStep::Send, wholeRead + "250 ok\r\n"},
                          {PeerStep::ExpectData, ""},
                          {PeerStep::Send, "550 no\r\n"}}),
         commandsToData, false},
        // The relay answers once the first line of the data is in and reads no more: the rest of a
        // large data waits for room, and the end mark must never follow the answer.
        {"a refusal in the middle of the data",
         Then(kUpToData, {{PeerStep::Send, "354 go\r\n"},
                          {PeerStep::Expect, ""},
                          {PeerStep::Send, "451 4.3.0 no room\r\n"},
                          {PeerStep::Mute, ""}}),
         {"EHLO ", "MAIL FROM:<from@pelda.hu>", "RCPT TO:<to@pelda.hu>", "DATA", "From: "},
         false,
         BodyBeyondEveryBuffer()},
    };
    // A fresh peer for each case, as each ends with the mailer stopping the session.
    for (const auto& c : cases) {
        ScriptedSmtpPeer peer({c.script});
        SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", c.body, "127.0.0.1",
                          platform::NetworkPort(peer.Port()), false);
        // Only the password case authenticates; a user set makes the mailer send AUTH LOGIN when
        // the server offers it.
        if (c.authenticate)
            mailer.SetUser("user");
        mailer.SetTimeouts(ShortTimeouts());
        mailer.Run();
        EXPECT_FALSE(mailer.Delivered()) << c.what;
        // Every case ends with the same text: a reply that arrived before its command means the
        // replies no longer match the commands.
        EXPECT_EQ(mailer.Response(),
                  "554 Transaction failed: the server answered a command before it was sent; "
                  "the dialogue is out of step")
            << c.what;
        std::vector<std::string> received = peer.Received();
        // Equal counts show the mailer sent nothing after noticing, not even QUIT; with the
        // greeting case it sent no command at all.
        EXPECT_EQ(received.size(), c.commands.size()) << c.what;
        for (size_t i = 0; i < std::min(received.size(), c.commands.size()); ++i)
            EXPECT_EQ(received[i].rfind(c.commands[i], 0), 0u) << c.what << ": " << received[i];
    }
}

TEST(SmtpDialogue, ARecipientAnswered251IsAccepted) {
    std::vector<PeerStep> script =
        Then(kTwoRecipientsUntilMail, {{PeerStep::Expect, "RCPT TO:<to@pelda.hu>"},
                                       {PeerStep::Send, "251 2.1.5 will forward\r\n"},
                                       {PeerStep::Expect, "RCPT TO:<cc@pelda.hu>"},
                                       {PeerStep::Send, "550 5.1.1 unknown\r\n"}});
    // Skips kDelivery's first four steps, the MAIL FROM and RCPT TO expectations and answers, to
    // continue at DATA.
    script.insert(script.end(), kDelivery.begin() + 4, kDelivery.end());  // DATA onwards
    ScriptedSmtpPeer peer({script});
    SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                      platform::NetworkPort(peer.Port()), false);
    mailer.AddRecipient("cc@pelda.hu", SmtpMailer::kCc);
    mailer.SetTimeouts(ShortTimeouts());
    mailer.Run();
    // 251 means the server will forward the mail, so the first recipient counts as accepted and
    // the data is sent.
    EXPECT_TRUE(mailer.Delivered());
    EXPECT_EQ(mailer.Response(), "250 queued");
    ASSERT_EQ(mailer.RefusedRecipients().size(), 1u);
    // Only the 550 refusal is listed; the 251 is not taken for a refusal.
    EXPECT_EQ(mailer.RefusedRecipients()[0].address, "cc@pelda.hu");
}

TEST(SmtpDialogue, AReplyWhoseLinesTrickleGetsOneWaitInAll) {
    // Eight lines 100 ms apart against a 300 ms reply wait: each line alone would be in time.
    std::vector<PeerStep> script = {{PeerStep::Send, "220 ok\r\n"}, {PeerStep::Expect, "EHLO "}};
    // Each line comes 100 ms after the last, eight lines in all, so the whole reply needs at least
    // 800 ms against a 300 ms reply wait.
    for (int i = 0; i < 8; ++i) {
        script.push_back({PeerStep::Send, "250-line " + std::to_string(i) + "\r\n"});
        script.push_back({PeerStep::Pause, "100"});
    }
    script.push_back({PeerStep::Send, "250 last\r\n"});
    ScriptedSmtpPeer peer({Then(script, kDelivery)});
    SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", "body", "127.0.0.1",
                      platform::NetworkPort(peer.Port()), false);
    SmtpTimeouts timeouts = ShortTimeouts();
    // Raised to a minute so that only the reply wait can end the attempt.
    timeouts.wholeMailMs = 60'000;
    mailer.SetTimeouts(timeouts);
    mailer.Run();
    EXPECT_FALSE(mailer.Delivered());
    // The reply wait counts from the command, not from the last line that arrived, so the
    // trickling reply fails.
    EXPECT_EQ(mailer.Response(), "554 Transaction failed: EHLO receipt");
}

TEST(SmtpDialogue, SendingTheDataEndsAtTheWholeMailDeadline) {
    // The server stops reading after "354": several MB of data fill every buffer on the way, and only
    // the bound of the whole mail ends the wait for room.
    std::vector<PeerStep> script = Then(kUpToData, {{PeerStep::Send, "354 go\r\n"}, {PeerStep::Mute, ""}});
    auto peer = std::make_unique<ScriptedSmtpPeer>(std::vector<std::vector<PeerStep>>{script});
    SmtpMailer mailer("to@pelda.hu", "from@pelda.hu", "s", BodyBeyondEveryBuffer(), "127.0.0.1",
                      platform::NetworkPort(peer->Port()), false);
    SmtpTimeouts timeouts = LongTimeouts();
    // Room for composing the data (the bound counts from the start of Run) in a sanitizer build too.
    timeouts.wholeMailMs = 600;
    mailer.SetTimeouts(timeouts);
    // Time is measured from before Run, the same start the whole-mail bound counts from.
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunsToEnd(mailer, peer)) << "the data was sent with the send time-out alone";
    // Three seconds leaves room above the 600 ms bound yet stays far below the ten-minute send
    // time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The data could not be sent in full, so this is a send failure, not an unknown outcome.
    EXPECT_EQ(mailer.Response(), "554 DATA, server response error (actual send)");
    ASSERT_FALSE(peer->Received().empty());
    // The last recorded command is DATA: the data never reached the peer as a whole line.
    EXPECT_EQ(peer->Received().back(), "DATA");
}

}  // namespace
