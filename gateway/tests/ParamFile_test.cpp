#include "gateway/ParamFile.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gateway/GsmModule.h"
#include "gateway/SchemaFetch.h"
#include "gateway/ServiceSettings.h"
#include "gateway/tests/GsmTestSupport.h"
#include "gateway/tests/LogTestSupport.h"
#include "gateway/tests/SchemaServer.h"
#include "tests/support/LoopbackSocket.h"
#include "utils/VekExceptBase.h"

// Xerces 3.2 leaks a few bytes of the document type declaration of a schema document whose external DTD
// subset it read (in IGXMLScanner::scanDocTypeDecl, below resolveSchemaGrammar), whoever fetched the DTD: the
// rows on the DTD routes of a fetched schema meet it. LeakSanitizer reads these in the sanitizer build; the
// full unwinding lets it see that frame inside the library. The fetcher's own documents reach the parser the
// same way in the rows without a DTD, where no leak is let pass.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:xercesc_3_2::IGXMLScanner::scanDocTypeDecl\n";
}
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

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

    // A file naming its schema at `schema`.
    void WriteNamingSchema(const std::string& schema) {
        Write(
            "<vkgateway xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:noNamespaceSchemaLocation=\"" +
            schema + "\"><server/></vkgateway>");
        std::remove(log_.Path().c_str());
    }

    // The start ended with a log entry whose first report is "Could not fetch <address>: <reason>"; the
    // parser's own reports follow it.
    void ExpectFetchReportedFirst(const std::string& address, const std::string& reason) {
        EXPECT_EQ(
            Log().rfind(
                Line('E', "XML feldolgozási hiba!\n\tError: Could not fetch " + address + ": " + reason), 0),
            0u)
            << Log();
    }

    // A file naming its schema at `address`, whose fetch fails for `reason`: the start ends with a log
    // entry that names the address first.
    void ExpectFetchEndsTheStart(const std::string& address, const std::string& reason) {
        WriteNamingSchema(address);
        EXPECT_THROW(ReadParamFile(), std::exception);
        ExpectFetchReportedFirst(address, reason);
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

// `text` with each mark ("{url}") replaced by its value.
std::string Filled(std::string text, const std::vector<std::pair<std::string, std::string>>& marks) {
    for (const auto& [mark, value] : marks) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

// The XML Schema text of a schema that includes the documents at `locations`.
std::string Including(std::initializer_list<std::string> locations) {
    std::string schema = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">";
    for (const std::string& location : locations) {
        schema += "<xs:include schemaLocation=\"" + location + "\"/>";
    }
    return schema + "</xs:schema>";
}

// A schema that includes another by a relative address gets it from the server it came from: after a
// redirection, the one it was redirected to. A redirection to the schema's real place is followed.
TEST_F(ReadParamFileTest, ASchemaIsFetchedFromWhereItLeadsAndItsRelativeAddressesFromWhereItCameFrom) {
    test_support::ScopedEnv noProxy("no_proxy", "*");
    const std::string shipped = gsm_test::ReadFile(NOLIX_BIN_DIR "/vkgateway.xsd");
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> documents;  // name, text
        std::vector<std::pair<std::string, std::string>> redirects;  // name, where to (below the server)
        const char* named;                                           // below the server
        std::vector<std::pair<std::string, int>> requests;           // name, count
    } cases[] = {
        {"a relative include",
         {{"outer/wrapper.xsd", Including({"../vkgateway.xsd"})}},
         {},
         "outer/wrapper.xsd",
         {{"outer/wrapper.xsd", 1}, {"vkgateway.xsd", 1}}},
        {"a redirection to the schema's real place",
         {},
         {{"old/vkgateway.xsd", "vkgateway.xsd"}},
         "old/vkgateway.xsd",
         {{"old/vkgateway.xsd", 1}, {"vkgateway.xsd", 1}}},
        {"a relative include in a schema reached through a redirection",
         {{"b/wrapper.xsd", Including({"part.xsd"})}, {"b/part.xsd", shipped}},
         {{"a/wrapper.xsd", "b/wrapper.xsd"}},
         "a/wrapper.xsd",
         {{"a/wrapper.xsd", 1}, {"b/wrapper.xsd", 1}, {"b/part.xsd", 1}, {"a/part.xsd", 0}}},
    };
    int port = 4002;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemaServer server;
        for (const auto& [name, text] : c.documents) {
            server.Store(name, text);
        }
        for (const auto& [name, to] : c.redirects) {
            server.StoreRedirect(name, server.Url() + to);
        }
        ++port;
        Write(
            "<vkgateway xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:noNamespaceSchemaLocation=\"" +
            server.Url() + c.named + "\"><server port=\"" + std::to_string(port) + "\"/></vkgateway>");
        EXPECT_NO_THROW(ReadParamFile()) << Log();
        EXPECT_EQ(GlobalServerSettings().listenPort, port);
        for (const auto& [name, count] : c.requests) {
            EXPECT_EQ(server.Requests(name), count) << name;
        }
    }
}

// A schema server that does not answer, or answers with a failure, or a connection that does not come,
// ends the start within the fetch limit, and the report names the limit that ran out. The limit is
// shortened only where it is to run out and the row is not about its own length: a server that answers gets
// the whole limit, so a busy machine cannot turn its answer into a time-out.
TEST_F(ReadParamFileTest, ASchemaThatCannotBeFetchedEndsTheStartNamingItsAddress) {
    test_support::ScopedEnv noProxy("no_proxy", "*");
    const std::string big(kMaxFetchedDocumentBytes + 1, ' ');
    const struct {
        const char* name;
        std::size_t answered;
        std::function<void(SchemaServer&)> store;  // what the server holds besides vkgateway.xsd
        const char* scheme;                        // of the schema's address
        const char* named;                         // the schema's address, below the server
        const char* reported;                      // the address of the first report, below the server
        const char* limit;                         // the shortened fetch limit; null: the whole one
        const char* reason;
        const char* further;  // a later report; null: none checked
    } cases[] = {
        {"a server that never answers", 0, nullptr, "http", "nolix/vkgateway.xsd", "nolix/vkgateway.xsd",
         "300", "no answer within 300 ms", nullptr},
        {"a limit in the environment longer than the fixed one is ignored", 0, nullptr, "http",
         "nolix/vkgateway.xsd", "nolix/vkgateway.xsd", "60000", "no answer within 20 s", nullptr},
        {"an FTP server that never greets: the connect limit ran out", 0, nullptr, "ftp", "vkgateway.xsd",
         "vkgateway.xsd", nullptr, "connected, but the server did not answer within 10 s", nullptr},
        {"an FTP server that never greets, the limit shortened", 0, nullptr, "ftp", "vkgateway.xsd",
         "vkgateway.xsd", "300", "connected, but the server did not answer within 300 ms", nullptr},
        {"an include that is never answered", 1,
         [](SchemaServer& server) { server.Store("nolix/wrapper.xsd", Including({"part.xsd"})); }, "http",
         "nolix/wrapper.xsd", "nolix/part.xsd", "300", "no answer within the 300 ms for fetching (", nullptr},
        // An empty DTD in place of the first lets the schema's scan go on to the second.
        {"two documents never answered: the second finds the limit used up", 1,
         [](SchemaServer& server) {
             server.Store("nolix/wrapper.xsd",
                          "<!DOCTYPE xs:schema SYSTEM \"one.dtd\">" + Including({"two.xsd"}));
         },
         "http", "nolix/wrapper.xsd", "nolix/one.dtd", "300", "no answer within the 300 ms for fetching (",
         "\tError: Could not fetch {url}nolix/two.xsd: the 300 ms for fetching were used up\n"},
        {"no such document", 1, nullptr, "http", "nolix/vkgateway.xsd", "nolix/vkgateway.xsd", nullptr,
         "HTTP response code said error", nullptr},
        {"a document over the size limit", 1,
         [&big](SchemaServer& server) { server.Store("nolix/vkgateway.xsd", big); }, "http",
         "nolix/vkgateway.xsd", "nolix/vkgateway.xsd", nullptr, "larger than 1048576 bytes", nullptr},
        {"a document over the size limit that announces no length", 1,
         [&big](SchemaServer& server) { server.StoreUnsized("nolix/vkgateway.xsd", big); }, "http",
         "nolix/vkgateway.xsd", "nolix/vkgateway.xsd", nullptr, "larger than 1048576 bytes", nullptr},
        {"a redirection to ftp", 1,
         [](SchemaServer& server) {
             server.StoreRedirect("nolix/vkgateway.xsd", server.Url("ftp") + "vkgateway.xsd");
         },
         "http", "nolix/vkgateway.xsd", "nolix/vkgateway.xsd", nullptr,
         "redirected to {ftp}vkgateway.xsd, which is not an http or https address", nullptr},
        {"a redirection to a file of this machine", 1,
         [](SchemaServer& server) {
             server.StoreRedirect("nolix/vkgateway.xsd", "file://" NOLIX_BIN_DIR "/vkgateway.xsd");
         },
         "http", "nolix/vkgateway.xsd", "nolix/vkgateway.xsd", nullptr,
         "redirected to file://" NOLIX_BIN_DIR "/vkgateway.xsd, which is not an http or https address",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedEnv limit(kSchemaFetchLimitVariable, c.limit);
        SchemaServer server(c.answered);
        if (c.store) {
            c.store(server);
        }
        const std::string url = server.Url(c.scheme);
        const auto filled = [&server](const std::string& text) {
            return Filled(text, {{"{url}", server.Url()}, {"{ftp}", server.Url("ftp")}});
        };
        WriteNamingSchema(url + c.named);
        EXPECT_THROW(ReadParamFile(), std::exception);
        ExpectFetchReportedFirst(url + c.reported, filled(c.reason));
        if (c.further) {
            EXPECT_NE(Log().find(filled(c.further)), std::string::npos) << Log();
        }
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

// A fifo in a directory of its own, that a reading which opened it would wait on without end.
class LocalFifo {
  public:
    LocalFifo() {
        if (mkfifo(Path().c_str(), 0600) != 0) {
            throw std::runtime_error("no fifo");
        }
    }
    std::string Path() const { return directory_.File("fifo"); }
    // Lets a reading that waits on the fifo go on: the other end opened and closed gives it an end of file.
    // False when no one has the fifo open for reading.
    bool Release() const {
        const platform::SocketHandle writer(open(Path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        return writer.IsOpen();
    }

  private:
    test_support::TempDirectory directory_;
};

// A document from the network may name only network addresses: whatever it names on this machine is never
// opened, by any of the ways a schema names another document, also inside a DTD it fetched. The reading
// fails at once, and its first report names what was refused. A path is an address on the document's own
// server. Each id names a fifo: a reading that opened it would wait there without any time limit; the
// test gives the reading the whole fetch limit, then releases the fifo and counts the fault.
TEST_F(ReadParamFileTest, ADocumentFromTheNetworkCannotHaveALocalFileRead) {
    test_support::ScopedEnv noProxy("no_proxy", "*");
    const LocalFifo fifo;
    const std::string local = "file://" + fifo.Path();
    const std::string xs = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">";
    const std::string element = "<xs:element name=\"vkgateway\"/></xs:schema>";
    const std::string withEntity =
        xs + "<xs:annotation><xs:documentation>&e;</xs:documentation></xs:annotation>";
    const char* const refused = "a document from the network ({doc}) may not name a local file";
    const struct {
        const char* name;
        std::string schema;
        std::string dtd;  // served as nolix/local.dtd
        std::string reported;
        const char* reason;
        const char* namedBy;  // the document naming it, below the server
    } cases[] = {
        {"xs:include", xs + "<xs:include schemaLocation=\"" + local + "\"/>" + element, "", local, refused,
         "nolix/schema.xsd"},
        {"xs:import", xs + "<xs:import namespace=\"urn:x\" schemaLocation=\"" + local + "\"/>" + element, "",
         local, refused, "nolix/schema.xsd"},
        {"xs:redefine", xs + "<xs:redefine schemaLocation=\"" + local + "\"/>" + element, "", local, refused,
         "nolix/schema.xsd"},
        {"the scheme in capitals, one slash",
         xs + "<xs:include schemaLocation=\"FILE:" + fifo.Path() + "\"/>" + element, "",
         "FILE:" + fifo.Path(), refused, "nolix/schema.xsd"},
        {"an external DTD", "<!DOCTYPE xs:schema SYSTEM \"" + local + "\">" + xs + element, "", local,
         refused, "nolix/schema.xsd"},
        {"an external entity",
         "<!DOCTYPE xs:schema [<!ENTITY e SYSTEM \"" + local + "\">]>" + withEntity + element, "", local,
         refused, "nolix/schema.xsd"},
        {"an external parameter entity",
         "<!DOCTYPE xs:schema [<!ENTITY % p SYSTEM \"" + local + "\"> %p;]>" + xs + element, "", local,
         refused, "nolix/schema.xsd"},
        {"an entity of a fetched DTD", "<!DOCTYPE xs:schema SYSTEM \"local.dtd\">" + withEntity + element,
         "<!ENTITY e SYSTEM \"" + local + "\">", local, refused, "nolix/local.dtd"},
        {"a scheme Xerces does not know",
         xs + "<xs:include schemaLocation=\"x-local:" + fifo.Path() + "\"/>" + element, "",
         "x-local:" + fifo.Path(),
         "a document from the network ({doc}) may name only http, https and ftp addresses",
         "nolix/schema.xsd"},
        {"a path is an address on the server",
         xs + "<xs:include schemaLocation=\"" + fifo.Path() + "\"/>" + element, "",
         "{url}" + fifo.Path().substr(1), "HTTP response code said error", "nolix/schema.xsd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemaServer server;
        server.Store("nolix/schema.xsd", c.schema);
        server.Store("nolix/local.dtd", c.dtd);
        const auto filled = [&](const std::string& text) {
            return Filled(text, {{"{url}", server.Url()}, {"{doc}", server.Url() + c.namedBy}});
        };
        WriteNamingSchema(server.Url() + "nolix/schema.xsd");
        std::future<bool> refusedFile = std::async(std::launch::async, [] {
            try {
                ReadParamFile();
            } catch (const std::exception&) {
                return true;
            }
            return false;
        });
        while (refusedFile.wait_for(kSchemaFetchTimeLimit) == std::future_status::timeout) {
            ADD_FAILURE() << "the reading waits on the fifo; released: " << fifo.Release();
        }
        EXPECT_TRUE(refusedFile.get());
        ExpectFetchReportedFirst(filled(c.reported), filled(c.reason));
    }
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
