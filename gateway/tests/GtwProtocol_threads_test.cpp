// The wire protocol as a client sees it: the whole server core on a loopback port, one request per
// row, the answer (or the end of the session) checked word by word.
#include <gtest/gtest.h>

#include <cstdio>

#include "gateway/GtwServer.h"
#include "gateway/SystemFunctions.h"
#include "gateway/tests/GatewayHarness.h"
#include "protocol/NolixExcept.h"

namespace {

// The id the first hello on a freshly started gateway gets; each later connection gets the next
// one.
constexpr uint32_t kFirstId = 2143744;
constexpr uint32_t kWrongId = 0xDEAD;
constexpr int32_t kNoAnswer = -2;  // the session ends without an answer

class GtwProtocolTest : public ::testing::Test {
  protected:
    // An ASSERT in SetUp stops the test when the server core cannot start.
    void SetUp() override { ASSERT_TRUE(gateway_.Start()); }
    GatewayHarness gateway_;
};

// Keys and values travel NUL-terminated; appending '\0' to a std::string keeps it as a real byte.
std::string WithNul(const std::string& text) {
    return text + '\0';
}

// The expected gtw_version answer, built from FileVersionInfo as four dotted numbers.
std::string VersionText() {
    FileVersion v = FileVersionInfo();
    char text[64];
    std::snprintf(text, sizeof text, "%i.%i.%i.%i", v.major, v.minor, v.build, v.revision);
    return text;
}

TEST_F(GtwProtocolTest, HelloHandsOutConnectionNumbersAndEchoesTheRest) {
    RawClient first(gateway_.Port());
    // The session id sent here, 12345, is not what comes back: the answer carries the new
    // connection's id, while the reserved words and the data are echoed.
    first.SendRequest(CmdHello, 12345, "any data", 0x11111111, 0x22222222);
    GtwHeader answer;
    std::string data;
    ASSERT_TRUE(first.ReadAnswer(&answer, &data));
    EXPECT_EQ(answer.command, CmdHello);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.sessionId, kFirstId);
    EXPECT_EQ(answer.reserved1, 0x11111111u);
    EXPECT_EQ(answer.reserved2, 0x22222222u);
    EXPECT_EQ(data, "any data");

    RawClient second(gateway_.Port());
    EXPECT_EQ(second.Hello(), kFirstId + 1);
    // A second hello on the same connection keeps its id and takes no new one.
    EXPECT_EQ(first.Hello(), kFirstId);  // hello again on the first: the same id
}

// One request after hello on a fresh connection, and what must come back.
struct Row {
    const char* name;
    int32_t command;
    bool rightId;
    std::string data;
    int32_t resultWord;    // the request's result word
    int32_t answerResult;  // kNoAnswer: the session ends without an answer
    std::string answerData;
    // Whether a follow-up query after the answer is still served, or the server closes the
    // connection.
    bool sessionGoesOn;
};

void RunRows(GatewayHarness& gateway, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own connection and hello, so a row that ends its session cannot
        // disturb the next.
        RawClient client(gateway.Port());
        uint32_t id = client.Hello();
        ASSERT_NE(id, 0u);
        GtwHeader request;
        request.command = row.command;
        request.sessionId = row.rightId ? id : kWrongId;
        request.result = row.resultWord;
        // Distinct bit patterns, checked below to come back unchanged.
        request.reserved1 = 0xA5A5A5A5;
        request.reserved2 = 0x5A5A5A5A;
        request.dataLength = static_cast<int32_t>(row.data.size());
        // Lengths here always agree, so only the command, the id, the result word and the data
        // decide the outcome.
        request.totalLength = kGtwHeaderSize + request.dataLength;
        client.SendBytes(PacketBytes(request, row.data));

        // For these rows the close must be the next thing the client sees, with no answer first.
        if (row.answerResult == kNoAnswer) {
            EXPECT_TRUE(client.SeesClose());
            continue;
        }
        GtwHeader answer;
        std::string data;
        ASSERT_TRUE(client.ReadAnswer(&answer, &data));
        EXPECT_EQ(answer.command, row.command);
        EXPECT_EQ(answer.result, row.answerResult);
        EXPECT_EQ(answer.sessionId, request.sessionId);
        EXPECT_EQ(answer.reserved1, 0xA5A5A5A5u);
        EXPECT_EQ(answer.reserved2, 0x5A5A5A5Au);
        // The answer's total length follows its own data: 28 plus the size of answerData.
        EXPECT_EQ(answer.totalLength, static_cast<int32_t>(kGtwHeaderSize + row.answerData.size()));
        EXPECT_EQ(data, row.answerData);
        if (row.sessionGoesOn) {
            // A query with the known answer "5000" shows the session still works.
            client.SendRequest(CmdGetParam, id, WithNul("gtw_timeout"));
            ASSERT_TRUE(client.ReadAnswer(&answer, &data));
            EXPECT_EQ(data, WithNul("5000"));
        } else {
            EXPECT_TRUE(client.SeesClose());
        }
    }
}

TEST_F(GtwProtocolTest, ParameterKeys) {
    const std::string port = std::to_string(gateway_.Port());
    std::vector<Row> rows;
    // Every key row: a get-param with a NUL-ended key, result 0, the value with a NUL, and the
    // session goes on.
    auto key = [&](const char* name, const std::string& value) {
        rows.push_back({name, CmdGetParam, true, WithNul(name), 0, 0, WithNul(value), true});
    };
    key("xsd_location", std::string(NOLIX_BIN_DIR) + "/");
    key("sms_support", "0");  // no gsm element: the phone is not connected
    key("mail_support", "1");
    key("gtw_version", VersionText());
    key("gtw_location", gateway_.Directory());
    key("gtw_port", port);
    key("gtw_timeout", "5000");
    key("gtw_loglevel", "4");
    // An empty value is answered as a single NUL byte.
    key("gsm_port", "");
    key("gsm_name", "UNKNOWN");
    key("gtw_smtp_server", "smtp.example.org");
    key("gtw_smtp_port", "2525");
    key("gtw_smtp_user", "gw-user");
    key("gtw_smtp_psw", "********");  // never the password itself
    key("gtw_smtp_auth", "LOGIN");
    key("gtw_smtp_mxlkup", "2");  // off is "2", not "0"
    // Key lookup is case-sensitive: GTW_PORT is unknown and answered with no data.
    rows.push_back({"unknown key", CmdGetParam, true, WithNul("GTW_PORT"), 0, ErrNotSupported, "", true});
    // A key without its terminating NUL is still found.
    rows.push_back({"key without NUL", CmdGetParam, true, "gtw_timeout", 0, 0, WithNul("5000"), true});
    // Empty data is refused as an unknown key, and the session goes on.
    rows.push_back({"no key at all", CmdGetParam, true, "", 0, ErrNotSupported, "", true});
    RunRows(gateway_, rows);
}

TEST(GtwProtocolPassword, NoPasswordIsAnsweredEmpty) {
    std::string body = GatewayHarness::DefaultParameters();
    // Removes the psw attribute from the default parameters; the text must contain it exactly, or
    // erase throws out_of_range.
    body.erase(body.find(" psw=\"gw-secret\""), std::string(" psw=\"gw-secret\"").size());
    GatewayHarness gateway(body);
    ASSERT_TRUE(gateway.Start());
    // Without a password the answer is an empty value, while the user is still answered.
    RunRows(gateway,
            {{"gtw_smtp_psw", CmdGetParam, true, WithNul("gtw_smtp_psw"), 0, 0, WithNul(""), true},
             {"gtw_smtp_user", CmdGetParam, true, WithNul("gtw_smtp_user"), 0, 0, WithNul("gw-user"), true}});
}

// Set-param is refused even for a known key (its data "gtw_port\0" "1\0" is 11 bytes). A wrong id
// is answered with kWrongSessionResult and the request's data echoed unchanged, also for mail and
// SMS. Close, unknown commands and a nonzero result word in a query or control command end the
// session without an answer, but a close with a wrong id is answered first.
TEST_F(GtwProtocolTest, CommandsAndSessionIds) {
    RunRows(
        gateway_,
        {
            {"set a known key", CmdSetParam, true,
             std::string("gtw_port\0"
                         "1\0",
                         11),
             0, ErrNotSupported, "", true},
            {"set an unknown key", CmdSetParam, true, std::string("x\0y\0", 4), 0, ErrNotSupported, "", true},
            {"unknown control text", CmdCtrlGateway, true, WithNul("reboot"), 0, ErrNotSupported, "", true},
            {"connect-gsm without a phone", CmdCtrlGateway, true, WithNul("connect-gsm"), 0, ErrStdException,
             "", true},
            {"wrong id is answered and the session goes on", CmdGetParam, false, WithNul("gtw_port"), 0,
             static_cast<int32_t>(kWrongSessionResult), WithNul("gtw_port"), true},
            {"a mail with a wrong id is answered unsent", CmdMail, false, WithNul("<nolixmail/>"), 0,
             static_cast<int32_t>(kWrongSessionResult), WithNul("<nolixmail/>"), true},
            {"an SMS with a wrong id is answered unsent", CmdSms, false, WithNul("<nloixsms/>"), 0,
             static_cast<int32_t>(kWrongSessionResult), WithNul("<nloixsms/>"), true},
            {"close with the right id", CmdClose, true, "", 0, kNoAnswer, "", false},
            {"close with a wrong id is answered, then the session ends", CmdClose, false, "", 0,
             static_cast<int32_t>(kWrongSessionResult), "", false},
            {"command 107", 107, true, "", 0, kNoAnswer, "", false},
            {"command 0", 0, true, "", 0, kNoAnswer, "", false},
            {"a result word in a query ends the session", CmdGetParam, true, WithNul("gtw_port"), 7,
             kNoAnswer, "", false},
            {"a result word in a control command", CmdCtrlGateway, true, WithNul("connect-gsm"), 1, kNoAnswer,
             "", false},
        });
}

// Each header goes out without data; the server must close the session and log the bad packet.
TEST_F(GtwProtocolTest, MalformedHeadersEndTheSession) {
    struct Case {
        const char* name;
        int32_t total, data;
    } cases[] = {
        {"total below header", 20, -8},
        {"lengths disagree", 40, 4},
        {"over the size cap", kGtwMaxPacketSize + 28, kGtwMaxPacketSize},
    };
    // 20/-8 agree but fall below the header, 40/4 disagree, and the last agrees but passes the
    // cap.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(gateway_.Port());
        uint32_t id = client.Hello();
        GtwHeader header;
        header.command = CmdGetParam;
        header.sessionId = id;
        header.totalLength = c.total;
        header.dataLength = c.data;
        client.SendHeader(header);
        EXPECT_TRUE(client.SeesClose());
    }
    // Stopping first ends every session before the log is read.
    gateway_.Stop();
    EXPECT_NE(gateway_.LogText().find("Bad aligned tcp packet!\n"), std::string::npos);
}

TEST_F(GtwProtocolTest, SplitHeaderAndPacketLargerThanTheReceiveBuffer) {
    RawClient client(gateway_.Port());
    uint32_t id = client.Hello();
    GtwHeader header;
    header.command = CmdGetParam;
    header.sessionId = id;
    header.dataLength = 12;
    header.totalLength = 40;
    // Total 40 is 28 plus the 12 bytes of "gtw_timeout" and its NUL.
    std::string bytes = PacketBytes(header, WithNul("gtw_timeout"));
    // Ten bytes is less than the 28-byte header, so the server has to gather one header over more
    // than one read.
    client.SendBytes(bytes.substr(0, 10));
    client.SendBytes(bytes.substr(10));
    GtwHeader answer;
    std::string data;
    ASSERT_TRUE(client.ReadAnswer(&answer, &data));
    EXPECT_EQ(data, WithNul("5000"));

    // A key of 4 MiB: far more than one read of the socket's receive buffer.
    std::string hugeKey(4 << 20, 'k');
    // 4194304 key bytes plus the NUL; the unknown key is refused with no data, so the answer is
    // just the 28-byte header.
    client.SendRequest(CmdGetParam, id, WithNul(hugeKey));
    ASSERT_TRUE(client.ReadAnswer(&answer, &data));
    EXPECT_EQ(answer.result, ErrNotSupported);
    EXPECT_EQ(answer.totalLength, 28);
}

TEST_F(GtwProtocolTest, PortAnswerIsExactlyThirtyFourBytes) {
    RawClient client(gateway_.Port());
    uint32_t id = client.Hello();
    client.SendRequest(CmdGetParam, id, WithNul("gtw_port"));
    GtwHeader answer;
    std::string data;
    ASSERT_TRUE(client.ReadAnswer(&answer, &data));
    // The 34-byte expectation needs a five-digit port, so this is asserted first and any other
    // port length fails here.
    ASSERT_EQ(std::to_string(gateway_.Port()).size(), 5u);  // free ports are five digits, as 39422
    // Five digits and a NUL make 6 data bytes; 28 + 6 = 34.
    EXPECT_EQ(answer.totalLength, 34);
    EXPECT_EQ(answer.dataLength, 6);
    EXPECT_EQ(data, WithNul(std::to_string(gateway_.Port())));
    // The server logs its port on a line starting with eight spaces.
    EXPECT_NE(
        gateway_.LogText().find("        Server listen on port: " + std::to_string(gateway_.Port()) + "\n"),
        std::string::npos);
}

}  // namespace
