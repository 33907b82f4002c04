#include "gateway/ParamFile.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "gateway/GsmModule.h"
#include "gateway/SchemaFetch.h"
#include "gateway/ServiceSettings.h"
#include "gateway/tests/GsmTestSupport.h"
#include "gateway/tests/LogTestSupport.h"
#include "gateway/tests/SchemaServer.h"
#include "tests/support/LoopbackSocket.h"
#include "utils/VekExceptBase.h"

namespace {

// Every line of the log is dated by the fixed clock of ScratchLog.
constexpr const char* kStamp = " 2009.03.05 00:00:10 - ";

std::string Line(char letter, const std::string& message) {
    return std::string("[") + letter + "]" + kStamp + message;
}

// A parameter file validated against the schema shipped in the build's bin directory.
std::string ParamFile(const std::string& body) {
    return std::string("<?xml version=\"1.0\" encoding=\"iso-8859-2\"?>\n") +
           "<vkgateway xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:noNamespaceSchemaLocation=\"" NOLIX_BIN_DIR "/vkgateway.xsd\">\n" +
           body + "\n</vkgateway>\n";
}

// The file with a document type declaration after its XML declaration.
std::string WithDoctype(const std::string& file, const std::string& doctype) {
    const size_t afterDeclaration = file.find('\n') + 1;
    return file.substr(0, afterDeclaration) + doctype + "\n" + file.substr(afterDeclaration);
}

class ReadParamFileTest : public ::testing::Test {
  protected:
    void TearDown() override { GlobalGsmModule().Close(); }

    std::string Dir() const { return log_.Directory().Path() + "/"; }
    void Write(const std::string& content) { gsm_test::WriteFile(Dir() + kParamFileName, content); }
    void WriteDummyGammurc() { gsm_test::WriteDummyGammurc(Dir() + kGammuConfigName, Dir() + "phone"); }
    std::string Log() const { return log_.Contents(); }

    // A file naming its schema at `address`, whose fetch fails for `reason`: the start ends with a log
    // entry that names the address first; the parser's own reports follow it.
    void ExpectFetchEndsTheStart(const std::string& address, const std::string& reason) {
        Write(
            "<vkgateway xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:noNamespaceSchemaLocation=\"" +
            address + "\"><server/></vkgateway>");
        std::remove(log_.Path().c_str());
        EXPECT_THROW(ReadParamFile(), std::exception);
        EXPECT_EQ(
            Log().rfind(
                Line('E', "XML feldolgozási hiba!\n\tError: Could not fetch " + address + ": " + reason), 0),
            0u)
            << Log();
    }

    test_support::ScratchLog log_;
};

TEST_F(ReadParamFileTest, FullFileFillsEverySetting) {
    WriteDummyGammurc();
    Write(ParamFile(
        "<server port=\"4000\" timeout=\"5000\" server=\"\" xsdpath=\"http://localhost/vkgateway/\" "
        "loglevel=\"6\"/>"
        "<mail host=\"127.0.0.1\" port=\"2525\" mx_lookup=\"TRUE\"><auth user=\"Tm362sk\" psw=\"vkrmo517t\" "
        "type=\"LOGIN\"/></mail>"
        "<gsm name=\"myphone\" sms-send-timeout=\"90\" pin=\"" +
        ScramblePin("0042") + "\"/>"));
    ReadParamFile();
    const ServerSettings& server = GlobalServerSettings();
    EXPECT_EQ(server.listenPort, 4000);
    EXPECT_EQ(server.sessionTimeoutMs, 5000);
    EXPECT_EQ(server.xsdPath, "http://localhost/vkgateway/");
    EXPECT_EQ(server.logLevel, 6);
    EXPECT_EQ(server.gsmName, "myphone");
    EXPECT_EQ(server.smsSendTimeoutSeconds, 90);
    EXPECT_EQ(server.pin, "0042");
    const SmtpSettings& smtp = GlobalSmtpSettings();
    EXPECT_TRUE(smtp.mailSupport);
    EXPECT_EQ(smtp.server, "127.0.0.1");
    EXPECT_EQ(smtp.port, 2525);
    EXPECT_TRUE(smtp.mxLookup);
    EXPECT_TRUE(smtp.authentication);
    EXPECT_EQ(smtp.user, "Tm362sk");
    EXPECT_EQ(smtp.password, "vkrmo517t");
    EXPECT_EQ(smtp.authType, "LOGIN");
    EXPECT_TRUE(GlobalGsmModule().IsConnected());
    EXPECT_EQ(GlobalGsmModule().DeviceText(), Dir() + "phone");
    EXPECT_EQ(Log(), Line('M', GlobalGsmModule().ConnectMessage()));
}

TEST_F(ReadParamFileTest, ServerOnlyKeepsDefaultsAndSaysWhatIsMissing) {
    Write(ParamFile("<server/>"));
    ReadParamFile();
    const ServerSettings& server = GlobalServerSettings();
    EXPECT_EQ(server.listenPort, 39422);
    EXPECT_EQ(server.sessionTimeoutMs, 1000);
    EXPECT_EQ(server.logLevel, 0);
    EXPECT_EQ(server.gsmName, "UNKNOWN");
    EXPECT_EQ(server.smsSendTimeoutSeconds, 30);
    EXPECT_FALSE(GlobalSmtpSettings().mailSupport);
    EXPECT_FALSE(GlobalSmtpSettings().authentication);
    EXPECT_EQ(GlobalSmtpSettings().port, 25);
    EXPECT_FALSE(GlobalGsmModule().IsConnected());
    EXPECT_EQ(Log(), Line('M', "Gsm parameters not found.\n") + Line('M', "E-mail parameters not found.\n"));
}

TEST(ReadParamFileServer, TimeoutAndPortValues) {
    struct Case {
        std::string attributes;
        int32_t timeout;
        uint16_t port;
        std::string warning;  // the one warning logged, if any
    } cases[] = {
        {"", 1000, 39422, ""},
        {"timeout=\"500\"", 500, 39422, ""},
        {"timeout=\"30000\"", 30000, 39422, ""},
        {"timeout=\" 600x\"", 600, 39422, ""},
        {"timeout=\"499\"", 1000, 39422, "Bad timeout param! Using default.\n"},
        {"timeout=\"30001\"", 1000, 39422, "Bad timeout param! Using default.\n"},
        {"timeout=\"-1\"", 1000, 39422, "Bad timeout param! Using default.\n"},
        {"timeout=\"abc\"", 1000, 39422, "Bad timeout param! Using default.\n"},
        {"timeout=\"99999999999\"", 1000, 39422, "Bad timeout param! Using default.\n"},
        {"port=\"1\"", 1000, 1, ""},
        {"port=\"65535\"", 1000, 65535, ""},
        {"port=\" 2001 \"", 1000, 2001, ""},
        {"port=\"70000\"", 1000, 39422, "Bad port param! Using default.\n"},
        {"port=\"0\"", 1000, 39422, "Bad port param! Using default.\n"},
        {"port=\"\"", 1000, 39422, "Bad port param! Using default.\n"},
        {"port=\"--\"", 1000, 39422, "Bad port param! Using default.\n"},
        {"port=\"4000x\"", 1000, 39422, "Bad port param! Using default.\n"},
        {"port=\"-4000\"", 1000, 39422, "Bad port param! Using default.\n"},
    };
    for (const Case& c : cases) {
        test_support::ScratchLog log;
        gsm_test::WriteFile(log.Directory().File(kParamFileName),
                            ParamFile("<server " + c.attributes + "/><mail/>" + "<gsm/>"));
        // No gammurc: the GSM step fails with a warning of its own, after the server's.
        ReadParamFile();
        EXPECT_EQ(GlobalServerSettings().sessionTimeoutMs, c.timeout) << c.attributes;
        EXPECT_EQ(GlobalServerSettings().listenPort, c.port) << c.attributes;
        const std::string expected =
            (c.warning.empty() ? "" : Line('W', c.warning)) + Line('W', "GAMMU param file not found!\n");
        EXPECT_EQ(log.Contents(), expected) << c.attributes;
    }
}

TEST(ReadParamFileMail, MailAndAuthValues) {
    struct Case {
        std::string mail;
        bool mxLookup;
        uint16_t port;
        bool authentication;
        std::string user;
        std::string log;
    } cases[] = {
        {"<mail host=\"h\" mx_lookup=\"TRUE\"/>", true, 25, false, "", ""},
        {"<mail host=\"h\" mx_lookup=\"1\"/>", true, 25, false, "", ""},
        {"<mail host=\"h\" mx_lookup=\"yes\"/>", false, 25, false, "", ""},
        {"<mail host=\"h\" mx_lookup=\"0\"/>", false, 25, false, "", ""},
        {"<mail host=\"h\" mx_lookup=\"false\"/>", false, 25, false, "", ""},
        {"<mail host=\"h\" port=\"587\"><auth user=\"u\" type=\"PLAIN\"/></mail>", false, 587, true, "u", ""},
        {"<mail host=\"h\" port=\"0\"><auth/></mail>", false, 25, true, "",
         "Bad smtp port param! Using default.\n"},
        {"<mail host=\"h\" port=\"99999\"/>", false, 25, false, "", "Bad smtp port param! Using default.\n"},
    };
    for (const Case& c : cases) {
        test_support::ScratchLog log;
        gsm_test::WriteFile(log.Directory().File(kParamFileName), ParamFile("<server/>" + c.mail));
        ReadParamFile();
        const SmtpSettings& smtp = GlobalSmtpSettings();
        EXPECT_TRUE(smtp.mailSupport) << c.mail;
        EXPECT_EQ(smtp.server, "h") << c.mail;
        EXPECT_EQ(smtp.mxLookup, c.mxLookup) << c.mail;
        EXPECT_EQ(smtp.port, c.port) << c.mail;
        EXPECT_EQ(smtp.authentication, c.authentication) << c.mail;
        EXPECT_EQ(smtp.user, c.user) << c.mail;
        const std::string expected =
            Line('M', "Gsm parameters not found.\n") + (c.log.empty() ? "" : Line('W', c.log));
        EXPECT_EQ(log.Contents(), expected) << c.mail;
    }
}

TEST_F(ReadParamFileTest, GsmWithoutNameOrPinStillInitialisesThePhone) {
    WriteDummyGammurc();
    Write(ParamFile("<server/><gsm sms-send-timeout=\"45\"/>"));
    ReadParamFile();
    EXPECT_EQ(GlobalServerSettings().gsmName, "UNKNOWN");
    EXPECT_EQ(GlobalServerSettings().pin, "");
    EXPECT_EQ(GlobalServerSettings().smsSendTimeoutSeconds, 45);
    EXPECT_TRUE(GlobalGsmModule().IsConnected());
}

TEST(ReadParamFileGsm, SmsSendTimeoutOverTheLargestIsCutWithALogLine) {
    struct Case {
        const char* stored;
        int32_t used;
        std::string log;
    } cases[] = {
        {"300", 300, ""},
        {"301", 300, Line('W', "SMS send timeout over 300 seconds! Using 300.\n")},
        {"2147483647", 300, Line('W', "SMS send timeout over 300 seconds! Using 300.\n")},
    };
    for (const Case& c : cases) {
        test_support::ScratchLog log;
        const std::string dir = log.Directory().Path() + "/";
        gsm_test::WriteFile(
            dir + kParamFileName,
            ParamFile(std::string("<server/><mail/><gsm sms-send-timeout=\"") + c.stored + "\"/>"));
        ReadParamFile();
        EXPECT_EQ(GlobalServerSettings().smsSendTimeoutSeconds, c.used) << c.stored;
        EXPECT_EQ(log.Contents().find(c.log), 0u) << log.Contents();
        EXPECT_EQ(log.Contents().find("SMS send timeout over") != std::string::npos, !c.log.empty())
            << log.Contents();
    }
}

TEST(ReadParamFileGsm, StoredPinThatIsNotScrambledIsNeverSent) {
    const std::string badPins[] = {"1234",
                                   "",
                                   "0123456789ABCDEF0123456789A",
                                   "0123456789ABCDEF0123456789ABC",
                                   "012345678zzzzABCDEF0123456789",
                                   "0123456780000ABCDEF012345678"};
    for (const std::string& pin : badPins) {
        test_support::ScratchLog log;
        const std::string dir = log.Directory().Path() + "/";
        gsm_test::WriteDummyGammurc(dir + kGammuConfigName, dir + "phone");
        gsm_test::WriteFile(dir + kParamFileName, ParamFile("<server/><mail/><gsm pin=\"" + pin + "\"/>"));
        ReadParamFile();
        EXPECT_EQ(GlobalServerSettings().pin, "") << pin;
        // The phone is opened all the same, without a PIN.
        EXPECT_TRUE(GlobalGsmModule().IsConnected()) << pin;
        EXPECT_EQ(log.Contents(), Line('W', "Bad pin param! No PIN code is sent to the phone.\n") +
                                      Line('M', GlobalGsmModule().ConnectMessage()))
            << pin;
        GlobalGsmModule().Close();
    }
}

TEST_F(ReadParamFileTest, GsmFailureIsLoggedAndMailIsStillRead) {
    Write(ParamFile("<server/><mail host=\"h\"/><gsm name=\"n\"/>"));
    gsm_test::WriteFile(Dir() + kGammuConfigName,
                        "[gammu]\nconnection = nosuchconnection\ndevice = /nonexistent\n");
    ReadParamFile();
    EXPECT_EQ(GlobalServerSettings().gsmName, "n");
    EXPECT_TRUE(GlobalSmtpSettings().mailSupport);
    EXPECT_FALSE(GlobalGsmModule().IsConnected());
    EXPECT_EQ(Log(), Line('W', "Unknown connection type string. Check config file. Gammu error code: 18.\n"));
}

TEST_F(ReadParamFileTest, InvalidFilesEndTheStart) {
    struct Case {
        std::string content;  // empty: no file at all
        std::string logStart;
    } cases[] = {
        {ParamFile("<server/><unknown/>"), "[E]" + std::string(kStamp) + "XML feldolgozási hiba!\n\tError: "},
        {ParamFile("<gsm/><server/>"), "[E]" + std::string(kStamp) + "XML feldolgozási hiba!\n\tError: "},
        {ParamFile("<server port=\"1\"><mail/></server>"),
         "[E]" + std::string(kStamp) + "XML feldolgozási hiba!\n"},
        {ParamFile("<server/>").substr(0, 120),
         "[E]" + std::string(kStamp) + "XML feldolgozási hiba!\n\tCritical error: "},
        {"", "[E]" + std::string(kStamp) + "XML feldolgozási hiba!\n\t"},
        // A warning alone (an undeclared element in a content model) ends the start too.
        {WithDoctype(ParamFile("<server/>"), "<!DOCTYPE vkgateway [<!ELEMENT x (y)>]>"),
         "[E]" + std::string(kStamp) + "XML feldolgozási hiba!\n\tWarning: "},
    };
    for (const Case& c : cases) {
        std::remove((Dir() + kParamFileName).c_str());
        if (!c.content.empty())
            Write(c.content);
        std::remove(log_.Path().c_str());
        EXPECT_THROW(ReadParamFile(), std::exception) << c.content;
        EXPECT_EQ(Log().rfind(c.logStart, 0), 0u) << Log();
        EXPECT_NE(Log().find(" row: "), std::string::npos) << Log();
    }
}

// The root check is reached only by a file that its own schema accepts: one naming no schema never
// gets that far (see NamingNoSchemaEndsTheStart).
TEST_F(ReadParamFileTest, WrongRootThatItsSchemaAcceptsIsAnUnhandledException) {
    gsm_test::WriteFile(
        Dir() + "other.xsd",
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
        "<xs:element name=\"config\"><xs:complexType><xs:sequence><xs:element name=\"server\"/>"
        "</xs:sequence></xs:complexType></xs:element></xs:schema>");
    const std::string files[] = {
        "<config xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"" +
        Dir() + "other.xsd\"><server/></config>"};
    for (const std::string& file : files) {
        Write(file);
        std::remove(log_.Path().c_str());
        try {
            ReadParamFile();
            ADD_FAILURE() << "no exception for " << file;
        } catch (const VekExceptBase& e) {
            EXPECT_STREQ(e.what(), "Bad param file - invalid root node found!\n");
        }
        EXPECT_EQ(Log(), Line('E', "Kezeletlen kivétel történt! File: nolix.xml\nDetails:\n \n"));
    }
}

// Validation is not left to the file: one that names no schema is refused, unknown elements or not.
TEST_F(ReadParamFileTest, NamingNoSchemaEndsTheStart) {
    for (const char* body : {"<server/>", "<server/><unknown/>", "<gsm/><server/>"}) {
        Write(std::string("<vkgateway>") + body + "</vkgateway>");
        std::remove(log_.Path().c_str());
        EXPECT_THROW(ReadParamFile(), std::exception) << body;
        EXPECT_EQ(Log().rfind("[E]" + std::string(kStamp) + "XML feldolgozási hiba!\n\tError: ", 0), 0u)
            << Log();
    }
}

TEST_F(ReadParamFileTest, SchemaLocationUrlIsFollowed) {
    test_support::ScopedEnv noProxy("no_proxy", "*");  // the schema is fetched straight from loopback
    SchemaServer server;
    const std::string head =
        "<vkgateway xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:noNamespaceSchemaLocation=\"" +
        server.Url() + "vkgateway.xsd\">";
    Write(head + "<server port=\"4001\" xsdpath=\"" + server.Url() + "\"/></vkgateway>");
    ReadParamFile();
    EXPECT_EQ(GlobalServerSettings().listenPort, 4001);
    EXPECT_EQ(server.Requests("vkgateway.xsd"), 1);

    // The fetched schema is the one that judges the file.
    Write(head + "<server/><unknown/></vkgateway>");
    EXPECT_THROW(ReadParamFile(), std::exception);
    EXPECT_EQ(server.Requests("vkgateway.xsd"), 2);
    EXPECT_NE(Log().find("XML feldolgozási hiba!\n\tError: "), std::string::npos) << Log();
}

// A schema that includes another by a relative address gets it from its own server.
TEST_F(ReadParamFileTest, ARelativeAddressInAFetchedSchemaIsFetchedFromItsServer) {
    test_support::ScopedEnv noProxy("no_proxy", "*");
    SchemaServer server;
    server.Store("outer/wrapper.xsd",
                 "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                 "<xs:include schemaLocation=\"../vkgateway.xsd\"/></xs:schema>");
    Write(
        "<vkgateway xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:noNamespaceSchemaLocation=\"" +
        server.Url() + "outer/wrapper.xsd\"><server port=\"4002\"/></vkgateway>");
    ReadParamFile();
    EXPECT_EQ(GlobalServerSettings().listenPort, 4002);
    EXPECT_EQ(server.Requests("outer/wrapper.xsd"), 1);
    EXPECT_EQ(server.Requests("vkgateway.xsd"), 1);
}

// A schema server that does not answer, or answers with a failure, or a connection that does not come,
// ends the start within the fetch limit. The limit is shortened only where it is to run out: a server
// that answers gets the whole limit, so a busy machine cannot turn its answer into a time-out.
TEST_F(ReadParamFileTest, ASchemaThatCannotBeFetchedEndsTheStartNamingItsAddress) {
    test_support::ScopedEnv noProxy("no_proxy", "*");
    const struct {
        const char* name;
        std::size_t answered;
        std::optional<std::string> document;  // none: the server has no such document (404)
        const char* limit;                    // the shortened fetch limit; null: the whole one
        const char* reason;
    } cases[] = {
        {"a server that never answers", 0, "", "300", "no answer within 300 ms"},
        {"no such document", 1, std::nullopt, nullptr, "HTTP response code said error"},
        {"a document over the size limit", 1, std::string(kMaxFetchedDocumentBytes + 1, ' '), nullptr,
         "larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedEnv limit(kSchemaFetchLimitVariable, c.limit);
        SchemaServer server(c.answered);
        if (c.document) {
            server.Store("nolix/vkgateway.xsd", *c.document);
        }
        ExpectFetchEndsTheStart(server.Url() + "nolix/vkgateway.xsd", c.reason);
    }

    // A server whose queue of connections is full (one waits there, never taken): the connection itself
    // does not come.
    uint16_t port = 0;
    const platform::SocketHandle full = test_support::BindLoopback(SOCK_STREAM, 0, port);
    ASSERT_EQ(0, listen(full.Get(), 0));
    const platform::SocketHandle queued(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ASSERT_EQ(0, connect(queued.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to));
    test_support::ScopedEnv limit(kSchemaFetchLimitVariable, "300");
    ExpectFetchEndsTheStart("http://127.0.0.1:" + std::to_string(port) + "/vkgateway.xsd",
                            "no connection within 300 ms");
}

TEST(ParamFilePin, ScrambleAndUnscramble) {
    struct Case {
        const char* pin;
        const char* readBack;
    } cases[] = {
        {"0042", "0042"}, {"9999", "9999"},  {"0000", "0000"},
        {"1234", "1234"}, {"99999", "1562"}, {"60535", "60535"},
    };
    for (const Case& c : cases) {
        const std::string stored = ScramblePin(c.pin);
        EXPECT_EQ(stored.size(), 28u) << c.pin;
        EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos) << stored;
        EXPECT_EQ(UnscramblePin(stored), c.readBack) << c.pin;
        EXPECT_TRUE(IsStoredPin(stored)) << stored;
    }
    EXPECT_EQ(ScramblePin("1234").substr(9, 4), "185A");  // 1234 + 5000 = 0x185A
    EXPECT_EQ(UnscramblePin("ABCDEFABC185AABCDEFABCDEF012"), "1234");
    EXPECT_EQ(UnscramblePin("ABCDEFABC"), "-5000");
    EXPECT_THROW(UnscramblePin("ABCDEFAB"), std::exception);
    EXPECT_FALSE(IsStoredPin("ABCDEFABC0000ABCDEFABCDEF012"));  // reads back as -5000
}

}  // namespace
