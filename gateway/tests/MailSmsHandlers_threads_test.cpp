// The mail, SMS and GSM reconnect handlers end to end: a client through libnolixc, the gateway running
// in the test process, aiosmtpd as the mail server and libGammu's dummy phone.
#include <gtest/gtest.h>

#include <string>

#include "gateway/GsmModule.h"
#include "gateway/SystemFunctions.h"
#include "gateway/tests/GatewayHarness.h"
#include "gateway/tests/GsmTestSupport.h"
#include "nolixc/nolixc.h"
#include "protocol/GtwWire.h"
#include "protocol/NolixExcept.h"
#include "smtp/Base64.h"
#include "tests/support/LowerHex.h"
#include "tests/support/NolixClientObject.h"
#include "tests/support/SmtpServerProcess.h"
#include "tests/support/TestProcess.h"

namespace {

using test_support::LowerHex;
using test_support::SmtpServerProcess;

std::string Parameters(uint16_t smtpPort, const std::string& auth, int logLevel) {
    return "<server port=\"@PORT@\" timeout=\"5000\" server=\"\" xsdpath=\"@XSD@\" loglevel=\"" +
           std::to_string(logLevel) + "\"/>\n<mail host=\"127.0.0.1\" port=\"" + std::to_string(smtpPort) +
           "\" mx_lookup=\"0\">" + auth + "</mail>\n<gsm name=\"dummy\" sms-send-timeout=\"5\"/>\n";
}

// A gateway with a dummy phone whose mail goes to the given SMTP port.
class Gateway {
  public:
    Gateway(uint16_t smtpPort, const std::string& auth = "", int logLevel = 4)
        : harness_(Parameters(smtpPort, auth, logLevel)) {
        gsm_test::WriteDummyGammurc(harness_.Directory() + "gammurc", harness_.Directory() + "phone");
        started_ = harness_.Start();
        EXPECT_TRUE(started_);
        EXPECT_EQ(NolixGetObject(&client_), 0);
        EXPECT_EQ(NolixConnect(client_, harness_.Address().c_str()), 0);
    }
    ~Gateway() {
        NolixClose(client_);
        NolixReleaseObject(client_);
        harness_.Stop();
        GlobalGsmModule().Close();
    }
    int32_t Client() const { return client_; }
    GatewayHarness& Harness() { return harness_; }

  private:
    GatewayHarness harness_;
    bool started_ = false;
    int32_t client_ = 0;
};

TEST(MailHandler, RequestReachesTheServerIntactAndThePasswordStaysOutOfTheLog) {
    SmtpServerProcess server({"--auth", "gw-user:gw-secret"});
    // PLAIN as configured: the mailer must use it (its own default would be LOGIN).
    Gateway gateway(server.Port(), "<auth user=\"gw-user\" psw=\"gw-secret\" type=\"PLAIN\"/>");
    std::string binary;
    for (int i = 0; i < 300; ++i)
        binary += static_cast<char>(i * 37);
    std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<nolixmail from=\"Küldő Kati &lt;kati@pelda.hu&gt;\" to=\"Címzett &lt;to@pelda.hu&gt;\" "
        "subject=\"Árvíztűrő tükörfúrógép\">"
        "<body>Első sor\n.\nmásodik sor</body><ahtml>&lt;p&gt;Helló&lt;/p&gt;</ahtml>"
        "<addr address=\"cc@pelda.hu\" type=\"cc\"/><addr address=\"titkos@pelda.hu\" type=\"bcc\"/>"
        "<attachment filename=\"adat.bin\">" +
        Base64Encode(binary, false) +
        "</attachment><attachment filename=\"üres.txt\"></attachment><attachment filename=\"semmi.bin\"/>"
        "</nolixmail>";
    EXPECT_EQ(NolixMailX(gateway.Client(), document.c_str()), 0);

    ASSERT_EQ(server.MessageCount(), 1);
    EXPECT_EQ(server.Envelope(1), "kati@pelda.hu\nto@pelda.hu\ncc@pelda.hu\ntitkos@pelda.hu\nAUTH gw-user\n");
    std::string parsed = test_support::RunAndCapture(
        {"/usr/bin/python3", NOLIX_FIXTURE_DIR "/mime_parse.py", server.MessagePath(1)});
    EXPECT_NE(parsed.find("header Subject: Árvíztűrő tükörfúrógép\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("text 'Első sor\\r\\n.\\r\\nmásodik sor\\r\\n'\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("text '<p>Helló</p>'\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("filename=adat.bin\nbytes " + LowerHex(binary) + "\n"), std::string::npos)
        << parsed;
    // Empty files arrive as empty parts under their names.
    EXPECT_NE(parsed.find("filename=üres.txt\nbytes \n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("filename=semmi.bin\nbytes \n"), std::string::npos) << parsed;
    EXPECT_EQ(parsed.find("titkos"), std::string::npos) << parsed;

    std::string log = gateway.Harness().LogText();
    EXPECT_NE(log.find("FROM: Küldő Kati kati@pelda.hu\n"), std::string::npos) << log;
    EXPECT_NE(log.find("BCC:  <>titkos@pelda.hu\n"), std::string::npos) << log;
    EXPECT_NE(log.find("USER: gw-user\n"), std::string::npos) << log;
    EXPECT_NE(log.find("mail sent to Címzett <to@pelda.hu>\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("gw-secret"), std::string::npos) << log;
}

TEST(MailHandler, RefusalsAnswerAFailureAndSendNothing) {
    SmtpServerProcess server({"--reject-data"});
    Gateway gateway(server.Port(), "", 0);
    struct Case {
        const char* what;
        std::string document;
        int32_t result;
        std::string logLine;
    } cases[] = {
        // XML character references survive parsing: CR LF would add a header line to the message.
        {"subject with CR LF",
         "<nolixmail from=\"a@pelda.hu\" to=\"b@pelda.hu\" subject=\"Hi&#13;&#10;Bcc: x@y.hu\">"
         "<body>x</body></nolixmail>",
         ErrMailNotSent,
         "554 Transaction failed: a line break or NUL byte in the subject; nothing was sent\n"},
        {"recipient smuggling an SMTP command",
         "<nolixmail from=\"a@pelda.hu\" to=\"&lt;b@pelda.hu&#13;&#10;RCPT TO:c@d.hu&gt;\" subject=\"s\">"
         "<body>x</body></nolixmail>",
         ErrMailNotSent,
         "554 Transaction failed: a line break or NUL byte in the recipient; nothing was sent\n"},
        {"attachment that is not base64",
         "<nolixmail from=\"a@pelda.hu\" to=\"b@pelda.hu\" subject=\"s\"><body>x</body>"
         "<attachment filename=\"a.txt\">not base64!</attachment></nolixmail>",
         ErrMailNotSent, "554 Transaction failed: attachment is not base64: a.txt; nothing was sent\n"},
        {"wrong root", "<mail/>", ErrXmlParse, ""},
        {"the server refuses the message",
         "<nolixmail from=\"a@pelda.hu\" to=\"b@pelda.hu\" subject=\"s\"><body>x</body></nolixmail>",
         ErrMailNotSent, "550 5.7.1 Message content rejected\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NolixMailX(gateway.Client(), c.document.c_str()), c.result) << c.what;
        if (!c.logLine.empty()) {
            EXPECT_NE(gateway.Harness().LogText().find(c.logLine), std::string::npos) << c.what;
        }
    }
    EXPECT_EQ(server.MessageCount(), 0);
    // With loglevel 0 no request block is written.
    EXPECT_EQ(gateway.Harness().LogText().find("FROM:"), std::string::npos);
}

// Once the server has the whole data, "not sent" (11014) comes only from its clear refusal, alone:
// an answer that is not clear, one beside another answer, or none at all, is an unknown outcome
// (11011), since the mail may be on its way, and a client that sent it again would send it twice.
TEST(MailHandler, TheAnswerAfterTheEndOfDataSaysWhetherTheMailMayBeAtTheServer) {
    struct Case {
        const char* afterData;  // smtp_server.py --after-data
        int32_t answer;
        int messagesAtServer;
        const char* logged;
    } cases[] = {
        {"accept", 0, 1, "mail sent to b@pelda.hu\n"},
        {"extra-line", ErrTimeout, 1,
         "mail to b@pelda.hu: outcome unknown: 451 The server's answer to the end of the data is not clear; "
         "whether the mail was delivered is unknown; its answer: 250 2.0.0 Ok\n"},
        {"refusal-and-250", ErrTimeout, 1,
         "mail to b@pelda.hu: outcome unknown: 451 The server's answer to the end of the data is not clear; "
         "whether the mail was delivered is unknown; its answer: 550 5.7.1 Refused\n"},
        {"close", ErrTimeout, 1,
         "mail to b@pelda.hu: outcome unknown: 451 The server did not answer the end of the data; whether "
         "the "
         "mail was delivered is unknown\n"},
        {"451", ErrMailNotSent, 0, "451 4.3.0 Temporary failure, try again later\n"},
        {"554", ErrMailNotSent, 0, "554 5.6.0 Message refused\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.afterData);
        SmtpServerProcess server({"--after-data", c.afterData});
        Gateway gateway(server.Port(), "", 0);
        EXPECT_EQ(NolixMailX(gateway.Client(),
                             "<nolixmail from=\"a@pelda.hu\" to=\"b@pelda.hu\" subject=\"s\"><body>x</body>"
                             "</nolixmail>"),
                  c.answer);
        EXPECT_EQ(server.MessageCount(), c.messagesAtServer);
        const std::string log = gateway.Harness().LogText();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

TEST(MailHandler, RefusedRecipientsAreLoggedWithTheServersReply) {
    SmtpServerProcess server({"--reject-rcpt", "nincs@pelda.hu", "--reject-rcpt", "b@pelda.hu"});
    Gateway gateway(server.Port(), "", 0);
    // A refused cc while the others get the mail: still 0 (a resend would reach them twice).
    std::string partly =
        "<nolixmail from=\"a@pelda.hu\" to=\"to@pelda.hu\" subject=\"s\"><body>x</body>"
        "<addr address=\"nincs@pelda.hu\" type=\"cc\"/></nolixmail>";
    EXPECT_EQ(NolixMailX(gateway.Client(), partly.c_str()), 0);
    ASSERT_EQ(server.MessageCount(), 1);
    EXPECT_EQ(server.Envelope(1), "a@pelda.hu\nto@pelda.hu\n");
    std::string log = gateway.Harness().LogText();
    EXPECT_NE(log.find("recipient refused: nincs@pelda.hu: 550 5.1.1 No such user here\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("mail sent to to@pelda.hu\n"), std::string::npos) << log;

    // Nobody left to send to: 11014, and the log shows the server's own refusal.
    std::string none =
        "<nolixmail from=\"a@pelda.hu\" to=\"b@pelda.hu\" subject=\"s\"><body>x</body>"
        "</nolixmail>";
    EXPECT_EQ(NolixMailX(gateway.Client(), none.c_str()), ErrMailNotSent);
    EXPECT_EQ(server.MessageCount(), 1);
    log = gateway.Harness().LogText();
    EXPECT_NE(log.find("recipient refused: b@pelda.hu: 550 5.1.1 No such user here\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("no valid recipients"), std::string::npos) << log;
}

TEST(MailHandler, WithoutMailSupportTheAnswerIs11010) {
    GatewayHarness harness(
        "<server port=\"@PORT@\" timeout=\"5000\" server=\"\" xsdpath=\"@XSD@\" loglevel=\"0\"/>\n");
    ASSERT_TRUE(harness.Start());
    int32_t client = 0;
    NolixGetObject(&client);
    ASSERT_EQ(NolixConnect(client, harness.Address().c_str()), 0);
    EXPECT_EQ(NolixMailX(client, "not even XML"), ErrNotSupported);
    NolixClose(client);
    NolixReleaseObject(client);
}

// The loglevel bits choose the request blocks that are logged: 1 both kinds, 2 SMS, 4 mail.
TEST(RequestLog, LogLevelBitsChooseTheRequestsLogged) {
    // Refused before any connection is made (the attachment is not base64): no mail server needed.
    const std::string mail =
        "<nolixmail from=\"a@pelda.hu\" to=\"b@pelda.hu\" subject=\"naplo\"><body>x</body>"
        "<attachment filename=\"a.txt\">not base64!</attachment></nolixmail>";
    const struct {
        int logLevel;
        bool mailLogged;
        bool smsLogged;
    } cases[] = {{0, false, false}, {1, true, true}, {2, false, true}, {4, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logLevel);
        Gateway gateway(25, "", c.logLevel);
        EXPECT_EQ(NolixMailX(gateway.Client(), mail.c_str()), ErrMailNotSent);
        EXPECT_EQ(NolixSms(gateway.Client(), "+36301234567", "naplo"), 0);
        const std::string log = gateway.Harness().LogText();
        EXPECT_EQ(log.find("FROM: <>a@pelda.hu\nTO:   <>b@pelda.hu\nSUBJ: naplo\n") != std::string::npos,
                  c.mailLogged)
            << log;
        EXPECT_EQ(log.find("NUMBER: +36301234567\nTEXT:   naplo\n") != std::string::npos, c.smsLogged) << log;
    }
}

TEST(SmsHandler, DummyPhoneSendsReconnectsAndTheAnswerIsZero) {
    Gateway gateway(25, "", 2);
    EXPECT_EQ(NolixSms(gateway.Client(), "+36 30 123 4567", "Szia, ez egy próba!"), 0);
    EXPECT_EQ(NolixCtrlGateway(gateway.Client(), "connect-gsm"), 0);
    EXPECT_EQ(NolixSms(gateway.Client(), "+36301234567", "újra"), 0);
    std::string log = gateway.Harness().LogText();
    EXPECT_NE(log.find("NUMBER: +36 30 123 4567\nTEXT:   Szia, ez egy próba!\n"
                       "------------------------------------------------------\n\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("sms sent to: +36301234567\n"), std::string::npos) << log;
    EXPECT_EQ(NolixSms(gateway.Client(), "+36301234567", std::string(161, 'x').c_str()), ErrSmsTooLong);
    // The parameter queries that ask the phone let it go again: an SMS after them still goes out.
    const char* value = nullptr;
    EXPECT_EQ(NolixGetParam(gateway.Client(), "sms_support", &value), 0);
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(NolixGetParam(gateway.Client(), "gsm_port", &value), 0);
    EXPECT_EQ(NolixSms(gateway.Client(), "+36301234567", "még egy"), 0);

    // A client that leaves a non-zero result word in its request still hears 0 for a sent SMS, and
    // gets its document back unchanged.
    RawClient raw(gateway.Harness().Port());
    uint32_t session = raw.Hello();
    std::string document = "<nloixsms number=\"+36301234567\"><text>x</text></nloixsms>";
    GtwHeader header{};
    header.command = CmdSms;
    header.result = 1234;
    header.sessionId = session;
    header.dataLength = static_cast<int32_t>(document.size());
    header.totalLength = kGtwHeaderSize + header.dataLength;
    raw.SendBytes(PacketBytes(header, document));
    GtwHeader answer{};
    std::string data;
    ASSERT_TRUE(raw.ReadAnswer(&answer, &data));
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(data, document);
}

// A phone that refuses the message, or stays silent after it, is answered with the code that names
// the failure, not with the general one.
TEST(SmsHandler, TextsAndNumbersThatCannotGoAsGivenAreRefusedAndTheGatewayGoesOn) {
    Gateway gateway(25, "", 0);
    const auto repeat = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    // Over 160 septets (each character of the GSM extension table takes two), or beyond the GSM
    // alphabet and over the 70 UTF-16 units of one UCS-2 message.
    for (const std::string& text :
         {repeat("€", 160), repeat("x", 159) + "€", repeat("€", 81), repeat("[", 100), repeat("ő", 71),
          repeat("Ж", 71), repeat("e\xcc\x81", 36), repeat("\xf0\x9f\x98\x80", 36)}) {
        EXPECT_EQ(NolixSms(gateway.Client(), "+36301234567", text.c_str()), ErrSmsTooLong) << text;
    }
    EXPECT_NE(gateway.Harness().LogText().find("320 septets"), std::string::npos)
        << gateway.Harness().LogText();
    EXPECT_NE(gateway.Harness().LogText().find("U+0151"), std::string::npos) << gateway.Harness().LogText();
    // A number that leaves nothing to dial is refused with its own code.
    for (const char* number : {"", "1", "\xd9\xa3\xd9\xa0\xd9\xa1\xd9\xa2"})
        EXPECT_EQ(NolixSms(gateway.Client(), number, "x"), ErrNoSmsNumber) << number;
    EXPECT_NE(gateway.Harness().LogText().find("no number to send to"), std::string::npos)
        << gateway.Harness().LogText();
    EXPECT_EQ(NolixSms(gateway.Client(), "+36301234567", repeat("€", 80).c_str()), 0);
    const char* value = nullptr;
    EXPECT_EQ(NolixGetParam(gateway.Client(), "sms_support", &value), 0);
    EXPECT_STREQ(value, "1");
}

TEST(SmsHandler, PhoneRefusalAndSilenceAnswerTheirOwnCodes) {
    struct Case {
        const char* afterPdu;
        int32_t code;
    } cases[] = {
        {"cms-error:331", ErrSmsNotSent},
        {"silence", ErrSmscNoAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.afterPdu);
        GatewayHarness harness(
            "<server port=\"@PORT@\" timeout=\"5000\" server=\"\" xsdpath=\"@XSD@\" "
            "loglevel=\"0\"/>\n<gsm name=\"modem\" sms-send-timeout=\"1\"/>\n");
        struct GsmClosedAtEnd {
            ~GsmClosedAtEnd() { GlobalGsmModule().Close(); }
        } gsmClosedAtEnd;
        gsm_test::AtModem modem(harness.Directory(), {"--after-pdu", c.afterPdu});
        modem.WriteGammurc(harness.Directory() + "gammurc");
        ASSERT_TRUE(harness.Start());
        test_support::NolixClientObject client;
        ASSERT_EQ(NolixConnect(client.handle(), harness.Address().c_str()), 0);
        EXPECT_EQ(NolixSms(client.handle(), "+36301234567", "x"), c.code);
        NolixClose(client.handle());
    }
}

TEST(SmsHandler, BusyGsmMutexAnswers11011) {
    Gateway gateway(25, "", 0);
    MutexHandle gsmMutex;
    ASSERT_EQ(CreateNamedMutex("nolix_gsm_mutex_name", gsmMutex), 0);
    ASSERT_EQ(MutexWait(gsmMutex, 0), 0);
    // A document is read before the phone is asked for: a bad one is answered at once.
    std::string deep = "<nloixsms number=\"1\"><text>";
    for (int i = 0; i < 10000; ++i)
        deep += "<a>";
    EXPECT_EQ(NolixSmsX(gateway.Client(), deep.c_str()), ErrXmlParse);
    // The session waits its full 10000 ms for the phone, then gives up.
    EXPECT_EQ(NolixSms(gateway.Client(), "+36301234567", "vár"), ErrTimeout);
    EXPECT_EQ(NolixCtrlGateway(gateway.Client(), "connect-gsm"), ErrTimeout);
    const char* value = nullptr;
    EXPECT_EQ(NolixGetParam(gateway.Client(), "sms_support", &value), ErrTimeout);
    EXPECT_EQ(NolixGetParam(gateway.Client(), "gsm_port", &value), ErrTimeout);
    MutexRelease(gsmMutex);
    EXPECT_EQ(NolixSms(gateway.Client(), "+36301234567", "most"), 0);
}

}  // namespace
