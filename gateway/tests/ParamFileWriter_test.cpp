// The -xmlgen mode, run as the real program in a private program directory: the attributes written,
// the progress entry in the log, what is printed, and what is refused without touching the file.
#include "gateway/ParamFileWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "gateway/Log.h"
#include "gateway/ParamFile.h"
#include "gateway/SchemaFetch.h"
#include "gateway/ServiceSettings.h"
#include "gateway/tests/LogTestSupport.h"
#include "gateway/tests/SchemaServer.h"
#include "gateway/tests/ShellTestSupport.h"
#include "platform/TcpSocket.h"
#include "platform/tests/TempDirectory.h"
#include "protocol/NolixExcept.h"

namespace {

using shell_test::ElementAttributes;
using shell_test::ProgramDirectory;
using shell_test::ReadWholeFile;

constexpr const char* kNoAttribute = "<absent>";

struct Expected {
    const char* element;
    const char* attribute;
    const char* value;  // kNoAttribute: must not be there
};

// $DIR is the program directory, ending in '/'; $BARE is the same without its '/'.
std::string Substitute(std::string text, const std::string& directory) {
    for (size_t at; (at = text.find("$BARE")) != std::string::npos;) {
        text.replace(at, 5, directory.substr(0, directory.size() - 1));
    }
    for (size_t at; (at = text.find("$DIR")) != std::string::npos;) {
        text.replace(at, 4, directory);
    }
    return text;
}

std::vector<std::string> Substitute(const std::vector<std::string>& arguments, const std::string& directory) {
    std::vector<std::string> out;
    for (const std::string& a : arguments) {
        out.push_back(Substitute(a, directory));
    }
    return out;
}

// The text of the last log entry that begins with the writer's start line.
std::string ProgressEntry(const std::string& log) {
    size_t start = log.rfind("- Updating base parameter file\n");
    if (start == std::string::npos) {
        start = log.rfind("- Creating base parameter file\n");
    }
    if (start == std::string::npos) {
        return std::string();
    }
    start += 2;
    const size_t end = log.find("\n[", start);
    return log.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

class XmlGenTest : public ::testing::Test {
  protected:
    // Runs "nolix -xmlgen <pairs>" from the program directory, as the configuration program does.
    shell_test::RunResult XmlGen(const std::vector<std::string>& pairs) {
        std::vector<std::string> arguments{"-xmlgen"};
        for (const std::string& pair : Substitute(pairs, dir_.Path())) {
            arguments.push_back(pair);
        }
        return shell_test::RunProgram(dir_.Program(), arguments);
    }

    // A starting file made by the writer itself, with the schema in the program directory.
    void MakeStartingFile(std::vector<std::string> pairs) {
        pairs.insert(pairs.begin(), "xpath:$DIR");
        ASSERT_EQ("", XmlGen(pairs).output);
        ASSERT_TRUE(std::filesystem::exists(dir_.ParamFile()));
        dir_.ClearLog();
    }

    void ExpectAttributes(const std::vector<Expected>& expected, const std::string& context) {
        const ElementAttributes written = shell_test::ReadElementAttributes(dir_.ParamFile());
        for (const Expected& e : expected) {
            const auto element = written.find(e.element);
            const std::string value = Substitute(e.value, dir_.Path());
            if (value == kNoAttribute) {
                EXPECT_TRUE(element == written.end() || element->second.count(e.attribute) == 0)
                    << context << ": " << e.element << "/" << e.attribute;
                continue;
            }
            ASSERT_NE(written.end(), element) << context << ": no " << e.element;
            const auto attribute = element->second.find(e.attribute);
            ASSERT_NE(element->second.end(), attribute)
                << context << ": no " << e.element << "/" << e.attribute;
            EXPECT_EQ(value, attribute->second) << context << ": " << e.element << "/" << e.attribute;
        }
    }

    // A run that refused the existing file: exit code 1, one line naming the file, the log entry, and
    // the file as it was.
    void ExpectLeftUnchanged(const shell_test::RunResult& result, const std::string& before) {
        EXPECT_EQ(kXmlGenFailed, result.exitCode);
        EXPECT_EQ(0u,
                  result.output.find("XML feldolgozási hiba! " + dir_.ParamFile() + " was left unchanged: "))
            << result.output;
        EXPECT_EQ(1, std::count(result.output.begin(), result.output.end(), '\n')) << result.output;
        EXPECT_NE(std::string::npos, dir_.Log().find("[E] "));
        EXPECT_EQ(before, ReadWholeFile(dir_.ParamFile()));
    }

    // No temporary file of the writer is left in the program directory; the writers' lock file may
    // stay, and holds nothing.
    void ExpectOnlyTheParamFile() {
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
            const std::string name = entry.path().filename().string();
            if (name == "nolix.xml.lock") {
                EXPECT_EQ(0u, std::filesystem::file_size(entry.path()));
                continue;
            }
            EXPECT_EQ(std::string::npos, name.find("nolix.xml.")) << name;
        }
    }

    // The schema that ships with the gateway accepts what the writer wrote.
    void ExpectValidFile() {
        const auto check = shell_test::RunProgram(
            "/usr/bin/xmllint", {"--noout", "--schema", dir_.Path() + "vkgateway.xsd", dir_.ParamFile()});
        EXPECT_EQ(0, check.exitCode) << ReadWholeFile(dir_.ParamFile());
    }

    void ExpectReaderAccepts() {
        ResetGlobalSettings();
        GlobalServerSettings().baseDirectory = dir_.Path();
        EXPECT_NO_THROW(ReadParamFile()) << dir_.Log();
    }

    ProgramDirectory dir_;
};

// ---- What a run writes

struct WriteCase {
    const char* name;
    std::optional<std::vector<std::string>> startingPairs;  // nullopt: no file at the start
    std::vector<std::string> pairs;
    std::vector<Expected> expected;
    std::vector<std::string> rootChildren;
    const char* progress;
};

const WriteCase kWriteCases[] = {
    // The schema ships in the program directory: a new file names it there and reads back.
    {"new file with defaults",
     std::nullopt,
     {},
     {{"vkgateway", "xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"},
      {"vkgateway", "xsi:noNamespaceSchemaLocation", "$DIRvkgateway.xsd"},
      {"server", "port", "39422"},
      {"server", "timeout", "5000"},
      {"server", "server", ""},
      {"server", "xsdpath", "$DIR"},
      {"server", "loglevel", "0"}},
     {"server"},
     "Creating base parameter file\n\tset port: 39422\n\tset timeout: 5000\n\tset server: ''\n"
     "\tset xsdpath: $DIR\n\tset loglevel: 0\n"},
    {"no pairs on an existing file",
     std::vector<std::string>{"port:2001"},
     {},
     {{"server", "port", "2001"}, {"server", "xsdpath", "$DIR"}},
     {"server"},
     "Updating base parameter file\n\tset server: ''\n"},
    {"new values replace stored ones; the last pair of a name counts",
     std::vector<std::string>{"port:2001"},
     {"port:4000", "time:700", "port:4001"},
     {{"server", "port", "4001"}, {"server", "timeout", "700"}},
     {"server"},
     "Updating base parameter file\n\tset port: 4001\n\tset timeout: 700\n\tset server: ''\n"},
    {"deletions of the server attributes, and -- stored where it means nothing",
     std::vector<std::string>{},
     {"time:--", "log:--", "port:--", "smport:--", "smhost:relay"},
     {{"server", "timeout", kNoAttribute},
      {"server", "loglevel", kNoAttribute},
      {"server", "port", "--"},
      {"mail", "port", "--"}},
     {"server", "mail"},
     "Updating base parameter file\n\tset port: --\n\tdel timeout\n\tset server: ''\n\tdel loglevel\n"
     "\tset smtp host: relay\n\tset smtp port: --\n"},
    {"a schema folder gets its slash",
     std::nullopt,
     {"xpath:$BARE"},
     {{"server", "xsdpath", "$DIR"}, {"vkgateway", "xsi:noNamespaceSchemaLocation", "$DIRvkgateway.xsd"}},
     {"server"},
     "Creating base parameter file\n\tset port: 39422\n\tset timeout: 5000\n\tset server: ''\n"
     "\tset xsdpath: $DIR\n\tset loglevel: 0\n"},
    {"a given schema folder is stored even when it is the default",
     std::vector<std::string>{"port:2001"},
     {"xpath:$DIR"},
     {{"server", "xsdpath", "$DIR"}},
     {"server"},
     "Updating base parameter file\n\tset server: ''\n\tset xsdpath: $DIR\n"},
    {"smhost:-- on a file without mail leaves none",
     std::vector<std::string>{},
     {"smhost:--"},
     {{"mail", "host", kNoAttribute}},
     {"server"},
     "Updating base parameter file\n\tset server: ''\n\tremove mail node\n"},
    {"mail and auth in one run go before gsm; the password stays out of the log",
     std::vector<std::string>{"gsm:phone"},
     {"smhost:mail.example", "smport:587", "smmxl:true", "sausr:user", "sapsw:S3cret!", "satype:LOGIN"},
     {{"mail", "host", "mail.example"},
      {"mail", "port", "587"},
      {"mail", "mx_lookup", "true"},
      {"auth", "user", "user"},
      {"auth", "psw", "S3cret!"},
      {"auth", "type", "LOGIN"},
      {"gsm", "name", "phone"}},
     {"server", "mail", "gsm"},
     "Updating base parameter file\n\tset server: ''\n\tset smtp host: mail.example\n\tset smtp port: 587\n"
     "\tset mx_lookup: true\n\tset smtp user: user\n\tset smtp password\n\tset smtp auth type: LOGIN\n"},
    {"a new mail from smhost alone gets port 25",
     std::vector<std::string>{},
     {"smhost:relay"},
     {{"mail", "host", "relay"}, {"mail", "port", "25"}, {"mail", "mx_lookup", kNoAttribute}},
     {"server", "mail"},
     "Updating base parameter file\n\tset server: ''\n\tset smtp host: relay\n\tset smtp port: 25\n"},
    {"smport on an existing mail is stored with smhost",
     std::vector<std::string>{"smhost:relay"},
     {"smhost:relay", "smport:587"},
     {{"mail", "host", "relay"}, {"mail", "port", "587"}},
     {"server", "mail"},
     "Updating base parameter file\n\tset server: ''\n\tset smtp host: relay\n\tset smtp port: 587\n"},
    {"auth deletions",
     std::vector<std::string>{"smhost:relay", "sausr:u", "sapsw:p", "satype:PLAIN"},
     {"sausr:u", "satype:PLAIN", "sapsw:--"},
     {{"auth", "user", "u"}, {"auth", "psw", kNoAttribute}, {"auth", "type", "PLAIN"}},
     {"server", "mail"},
     "Updating base parameter file\n\tset server: ''\n\tset smtp user: u\n\tdel smtp password\n"
     "\tset smtp auth type: PLAIN\n"},
    {"sausr:-- removes the auth element",
     std::vector<std::string>{"smhost:relay", "sausr:u", "satype:PLAIN"},
     {"sausr:--"},
     {{"mail", "host", "relay"}, {"auth", "user", kNoAttribute}},
     {"server", "mail"},
     "Updating base parameter file\n\tset server: ''\n\tremove auth node\n"},
    {"satype:-- removes the auth element too",
     std::vector<std::string>{"smhost:relay", "sausr:u", "satype:PLAIN"},
     {"satype:--", "smhost:relay", "smmxl:--"},
     {{"mail", "host", "relay"}, {"mail", "mx_lookup", "--"}, {"auth", "user", kNoAttribute}},
     {"server", "mail"},
     "Updating base parameter file\n\tset server: ''\n\tset smtp host: relay\n\tset mx_lookup: --\n"
     "\tremove auth node\n"},
    {"the sms send time-out at the top of its range",
     std::vector<std::string>{"gsm:phone"},
     {"gsmtm:300"},
     {{"gsm", "sms-send-timeout", "300"}},
     {"server", "gsm"},
     "Updating base parameter file\n\tset server: ''\n\tset sms send timeout: 300\n"},
    {"a gsm element holding only the time-out",
     std::vector<std::string>{},
     {"gsmtm:30"},
     {{"gsm", "sms-send-timeout", "30"}, {"gsm", "name", kNoAttribute}, {"gsm", "pin", kNoAttribute}},
     {"server", "gsm"},
     "Updating base parameter file\n\tset server: ''\n\tset sms send timeout: 30\n"},
    {"the largest SMS send time-out",
     std::vector<std::string>{},
     {"gsmtm:300"},
     {{"gsm", "sms-send-timeout", "300"}},
     {"server", "gsm"},
     "Updating base parameter file\n\tset server: ''\n\tset sms send timeout: 300\n"},
    {"gsm deletions",
     std::vector<std::string>{"gsm:phone", "gsmtm:30", "pin:1234"},
     {"gsmtm:--", "pin:--"},
     {{"gsm", "name", "phone"}, {"gsm", "sms-send-timeout", kNoAttribute}, {"gsm", "pin", kNoAttribute}},
     {"server", "gsm"},
     "Updating base parameter file\n\tset server: ''\n\tdel sms send timeout\n\tdel gsm pin code\n"},
    {"gsm:-- removes the gsm element",
     std::vector<std::string>{"gsm:phone", "smhost:relay"},
     {"gsm:--"},
     {{"gsm", "name", kNoAttribute}},
     {"server", "mail"},
     "Updating base parameter file\n\tset server: ''\n\tremove gsm node\n"},
};

TEST_F(XmlGenTest, WritesTheAttributesAndLogsEachChange) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir_.ParamFile());
        if (c.startingPairs) {
            MakeStartingFile(*c.startingPairs);
        }
        dir_.ClearLog();
        const auto result = XmlGen(c.pairs);
        EXPECT_EQ(kXmlGenWritten, result.exitCode);
        EXPECT_EQ("", result.output);
        ExpectAttributes(c.expected, c.name);
        EXPECT_EQ(c.rootChildren, shell_test::RootChildren(dir_.ParamFile()));
        EXPECT_EQ(Substitute(c.progress, dir_.Path()), ProgressEntry(dir_.Log()));
        ExpectValidFile();
        if (ReadWholeFile(dir_.ParamFile()).find(dir_.Path()) != std::string::npos) {
            ExpectReaderAccepts();  // the schema location is reachable
        }
    }
}

// ---- What a run stores, as the gateway reads it at its start

using Settings = std::map<std::string, std::string>;

// The settings the gateway took from nolix.xml at its last reading, by name.
Settings SettingsReadBack() {
    const ServerSettings& server = GlobalServerSettings();
    const SmtpSettings& smtp = GlobalSmtpSettings();
    const auto yesNo = [](bool flag) { return std::string(flag ? "yes" : "no"); };
    return {{"port", std::to_string(server.listenPort)},
            {"timeout", std::to_string(server.sessionTimeoutMs)},
            {"loglevel", std::to_string(server.logLevel)},
            {"mail", yesNo(smtp.mailSupport)},
            {"smtp host", smtp.server},
            {"smtp port", std::to_string(smtp.port)},
            {"mx lookup", yesNo(smtp.mxLookup)},
            {"auth", yesNo(smtp.authentication)},
            {"smtp user", smtp.user},
            {"smtp password", smtp.password},
            {"smtp auth type", smtp.authType},
            {"gsm name", server.gsmName},
            {"sms send timeout", std::to_string(server.smsSendTimeoutSeconds)},
            {"pin", server.pin}};
}

// A run on a file made with `startingPairs`: either it exits 0 and the gateway reads every value given
// (`changed`; every other setting as before), or it exits 1 with one line naming the pair it cannot store
// and leaves the file byte for byte as it was.
struct StoreCase {
    const char* name;
    std::vector<std::string> startingPairs;
    std::vector<std::string> pairs;
    Settings changed;      // exit 0
    const char* progress;  // exit 0: the log entry
    const char* refused;   // nullptr, or exit 1: the pair the line names
};

// The SMTP password of the rows; never printed, whatever happens to it.
constexpr const char* kSecret = "S3cret";

const StoreCase kStoreCases[] = {
    {"values equal to their defaults replace different stored ones",
     {"port:40110", "log:3", "time:7000", "smhost:relay", "smport:2525"},
     {"port:39422", "log:0", "time:5000", "smhost:relay", "smport:25"},
     {{"port", "39422"}, {"loglevel", "0"}, {"timeout", "5000"}, {"smtp port", "25"}},
     "Updating base parameter file\n\tset port: 39422\n\tset timeout: 5000\n\tset server: ''\n"
     "\tset loglevel: 0\n\tset smtp host: relay\n\tset smtp port: 25\n",
     nullptr},
    {"the default SMTP port replaces another one without smhost",
     {"smhost:relay", "smport:2525"},
     {"smport:25"},
     {{"smtp port", "25"}},
     "Updating base parameter file\n\tset server: ''\n\tset smtp port: 25\n",
     nullptr},
    {"smport alone changes an existing mail element",
     {"smhost:relay", "sausr:u", "satype:LOGIN"},
     {"smport:2626"},
     {{"smtp port", "2626"}},
     "Updating base parameter file\n\tset server: ''\n\tset smtp port: 2626\n",
     nullptr},
    {"smmxl alone changes an existing mail element",
     {"smhost:relay"},
     {"smmxl:true"},
     {{"mx lookup", "yes"}},
     "Updating base parameter file\n\tset server: ''\n\tset mx_lookup: true\n",
     nullptr},
    {"sapsw alone changes an existing auth element",
     {"smhost:relay", "sausr:u", "sapsw:old", "satype:LOGIN"},
     {"sapsw:S3cret"},
     {{"smtp password", kSecret}},
     "Updating base parameter file\n\tset server: ''\n\tset smtp password\n",
     nullptr},
    {"sausr alone changes an existing auth element",
     {"smhost:relay", "sausr:u", "sapsw:old", "satype:LOGIN"},
     {"sausr:v"},
     {{"smtp user", "v"}},
     "Updating base parameter file\n\tset server: ''\n\tset smtp user: v\n",
     nullptr},
    {"satype alone, and sapsw:--, change an existing auth element",
     {"smhost:relay", "sausr:u", "sapsw:old", "satype:LOGIN"},
     {"satype:PLAIN", "sapsw:--"},
     {{"smtp auth type", "PLAIN"}, {"smtp password", ""}},
     "Updating base parameter file\n\tset server: ''\n\tdel smtp password\n\tset smtp auth type: PLAIN\n",
     nullptr},
    {"no authentication without smhost removes the auth element",
     {"smhost:relay", "sausr:u", "satype:LOGIN"},
     {"satype:--", "sapsw:--", "sausr:--"},
     {{"auth", "no"}, {"smtp user", ""}, {"smtp auth type", ""}},
     "Updating base parameter file\n\tset server: ''\n\tremove auth node\n",
     nullptr},
    {"no authentication without a mail element is already stored",
     {},
     {"satype:--", "sapsw:--", "sausr:--"},
     {},
     "Updating base parameter file\n\tset server: ''\n",
     nullptr},
    {"no password to remove without an auth element",
     {"smhost:relay"},
     {"sapsw:--"},
     {},
     "Updating base parameter file\n\tset server: ''\n",
     nullptr},
    {"auth values without a mail element and without smhost",
     {},
     {"sausr:u", "satype:LOGIN"},
     {},
     nullptr,
     "sausr:u"},
    {"the password without a mail element", {}, {"sapsw:S3cret"}, {}, nullptr, "sapsw:"},
    {"smport without a mail element and without smhost", {}, {"smport:2626"}, {}, nullptr, "smport:2626"},
    {"smmxl without a mail element and without smhost", {}, {"smmxl:true"}, {}, nullptr, "smmxl:true"},
    {"a new auth element from sausr alone", {"smhost:relay"}, {"sausr:u"}, {}, nullptr, "sausr:u"},
    {"a new auth element from satype alone", {"smhost:relay"}, {"satype:LOGIN"}, {}, nullptr, "satype:LOGIN"},
    {"a new auth element from the password alone", {"smhost:relay"}, {"sapsw:S3cret"}, {}, nullptr, "sapsw:"},
    {"the SMTP port of a mail element the run removes",
     {"smhost:relay"},
     {"smhost:--", "smport:587"},
     {},
     nullptr,
     "smport:587"},
    {"auth values in a mail element the run removes",
     {"smhost:relay"},
     {"smhost:--", "sausr:u", "satype:LOGIN"},
     {},
     nullptr,
     "sausr:u"},
    {"a type for an auth element the run removes",
     {"smhost:relay", "sausr:u", "satype:PLAIN"},
     {"sausr:--", "satype:LOGIN"},
     {},
     nullptr,
     "satype:LOGIN"},
    {"a PIN for a gsm element the run removes", {"gsm:phone"}, {"gsm:--", "pin:1234"}, {}, nullptr, "pin:"},
};

TEST_F(XmlGenTest, AGivenValueIsStoredOrTheRunFailsNamingIt) {
    for (const StoreCase& c : kStoreCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir_.ParamFile());
        MakeStartingFile(c.startingPairs);
        const std::string before = ReadWholeFile(dir_.ParamFile());
        ExpectReaderAccepts();
        Settings expected = SettingsReadBack();
        for (const auto& [name, value] : c.changed) {
            expected[name] = value;
        }
        dir_.ClearLog();

        const auto result = XmlGen(c.pairs);
        EXPECT_EQ(std::string::npos, result.output.find(kSecret)) << result.output;
        if (c.refused != nullptr) {
            EXPECT_EQ(kXmlGenFailed, result.exitCode);
            EXPECT_EQ(0u, result.output.find(std::string(GtwErrorText(ErrBadParam)) + " (" + c.refused +
                                             " cannot be stored: "))
                << result.output;
            EXPECT_EQ(1, std::count(result.output.begin(), result.output.end(), '\n')) << result.output;
            EXPECT_EQ(before, ReadWholeFile(dir_.ParamFile()));
            EXPECT_EQ("", ProgressEntry(dir_.Log()));
            ExpectOnlyTheParamFile();
            continue;
        }
        EXPECT_EQ(kXmlGenWritten, result.exitCode) << result.output;
        EXPECT_EQ("", result.output);
        EXPECT_EQ(c.progress, ProgressEntry(dir_.Log()));
        ExpectReaderAccepts();
        EXPECT_EQ(expected, SettingsReadBack());
    }
}

TEST_F(XmlGenTest, PinIsStoredScrambledReadsBackAndIsNeverLogged) {
    MakeStartingFile({});
    for (const char* pin : {"0042", "0000", "9999"}) {
        XmlGen({std::string("pin:") + pin});
        const std::string stored = shell_test::ReadElementAttributes(dir_.ParamFile())["gsm"]["pin"];
        ASSERT_EQ(28u, stored.size());
        EXPECT_EQ(std::string::npos, stored.find_first_not_of("0123456789ABCDEF"));
        ExpectReaderAccepts();
        EXPECT_EQ(pin, GlobalServerSettings().pin);
        const std::string log = dir_.Log();
        EXPECT_NE(std::string::npos, log.find("\tset gsm pin code\n"));
        EXPECT_EQ(std::string::npos, log.find(stored));
    }
    EXPECT_EQ(std::string::npos, dir_.Log().find("0042"));
}

TEST_F(XmlGenTest, FileIsReadableByItsOwnerOnlyAndNoTemporaryFileStays) {
    XmlGen({"xpath:$DIR", "smhost:relay", "sausr:u", "sapsw:secret", "satype:LOGIN"});
    struct stat info {};
    ASSERT_EQ(0, stat(dir_.ParamFile().c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    XmlGen({"port:4000"});
    ASSERT_EQ(0, stat(dir_.ParamFile().c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    ExpectOnlyTheParamFile();
    const std::string text = ReadWholeFile(dir_.ParamFile());
    EXPECT_EQ(0u, text.find("<?xml version=\"1.0\" encoding=\"iso-8859-2\""));
}

// The pretty printer's line breaks are read back as text; they must not pile up run after run.
TEST_F(XmlGenTest, RewritingTheSameSettingsGivesTheSameFile) {
    MakeStartingFile({"smhost:relay", "sausr:u", "satype:LOGIN", "gsm:phone"});
    const std::string first = ReadWholeFile(dir_.ParamFile());
    XmlGen({});
    XmlGen({});
    EXPECT_EQ(first, ReadWholeFile(dir_.ParamFile()));
}

TEST_F(XmlGenTest, AccentedValuesAreWrittenInLatin2) {
    XmlGen({"xpath:$DIR", "gsm:Kőműves telefon"});
    EXPECT_EQ("Kőműves telefon", shell_test::ReadElementAttributes(dir_.ParamFile())["gsm"]["name"]);
    // ő is 0xF5 and ű 0xFB in iso-8859-2.
    EXPECT_NE(std::string::npos, ReadWholeFile(dir_.ParamFile()).find("K\xF5m\xFBves"));
}

// A character beyond U+FFFF, and one that iso-8859-2 lacks, go into the file as character references
// and read back as given, in the service and in the next run.
TEST_F(XmlGenTest, CharactersBeyondLatin2ReadBackAsGiven) {
    const std::string password = "p\u00E4ssw\U0001F600rd \u0416";
    const auto result =
        XmlGen({"xpath:$DIR", "smhost:relay", "sausr:u", "sapsw:" + password, "satype:LOGIN"});
    EXPECT_EQ(kXmlGenWritten, result.exitCode) << result.output;
    EXPECT_NE(std::string::npos, ReadWholeFile(dir_.ParamFile()).find("psw=\"p\xE4ssw&#x1F600;rd &#x416;\""));
    ExpectReaderAccepts();
    EXPECT_EQ(password, GlobalSmtpSettings().password);
    EXPECT_EQ(kXmlGenWritten, XmlGen({"port:4000"}).exitCode);
    EXPECT_EQ(password, shell_test::ReadElementAttributes(dir_.ParamFile())["auth"]["psw"]);
}

// What a writer's clean-up does with the temporary files of dead runs, over and over until told to stop:
// a file it can lock has no writer, and goes.
class DeadRunCleaner {
  public:
    explicit DeadRunCleaner(const std::string& directory)
        : thread_([this, directory] {
              while (!stop_.load()) {
                  std::error_code ignored;  // a listing that fails is tried again
                  for (std::filesystem::directory_iterator entry(directory, ignored), end; entry != end;
                       entry.increment(ignored)) {
                      const std::string path = entry->path().string();
                      if (entry->path().filename().string().rfind("nolix.xml.", 0) != 0) {
                          continue;
                      }
                      const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                      if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
                          unlink(path.c_str());
                      }
                      if (fd >= 0) {
                          close(fd);
                      }
                  }
              }
          }) {}
    ~DeadRunCleaner() {
        stop_ = true;
        thread_.join();
    }
    DeadRunCleaner(const DeadRunCleaner&) = delete;
    DeadRunCleaner& operator=(const DeadRunCleaner&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Writers that run at the same time each clean up what dead runs left, and must never take one another's
// new file for a dead run's: every run writes its whole file, and the file reads after every round. A
// clean-up that runs all the time beside them makes a file left unlocked for a moment (before its lock is
// taken, or after it is given up but before the rename) show at once. Each writer changes a setting of
// its own, to a value new in every round: a writer that read the file before another one's rename would
// put the old value back, so every round must end with all of them.
TEST_F(XmlGenTest, WritersAtTheSameTimeAllSucceedAndKeepEachOthersChanges) {
    constexpr int kRounds = 30;
    MakeStartingFile({});
    const DeadRunCleaner cleaner(dir_.Path());
    for (int round = 0; round < kRounds; ++round) {
        const std::string n = std::to_string(round + 1);
        const std::vector<std::string> pairs = {"port:" + std::to_string(4000 + round),
                                                "time:" + std::to_string(1000 + round),
                                                "log:" + n,
                                                "smhost:relay" + n,
                                                "gsm:phone" + n,
                                                "gsmtm:" + n};
        std::vector<std::unique_ptr<shell_test::RunningProgram>> writers;
        for (const std::string& pair : pairs) {
            writers.push_back(std::make_unique<shell_test::RunningProgram>(
                dir_.Program(), std::vector<std::string>{"-xmlgen", pair}));
        }
        for (auto& writer : writers) {
            ASSERT_EQ(kXmlGenWritten, writer->Wait()) << "round " << round << ": " << writer->output;
        }
        SCOPED_TRACE("round " + std::to_string(round));
        ExpectReaderAccepts();
        const ServerSettings& server = GlobalServerSettings();
        EXPECT_EQ(4000 + round, server.listenPort);
        EXPECT_EQ(1000 + round, server.sessionTimeoutMs);
        EXPECT_EQ(round + 1, server.logLevel);
        EXPECT_EQ("relay" + n, GlobalSmtpSettings().server);
        EXPECT_EQ("phone" + n, server.gsmName);
        EXPECT_EQ(round + 1, server.smsSendTimeoutSeconds);
        ExpectOnlyTheParamFile();
    }
}

// ---- What a run refuses

TEST_F(XmlGenTest, ABadPairAnywhereWritesNothing) {
    MakeStartingFile({"port:2001"});
    const std::string before = ReadWholeFile(dir_.ParamFile());
    struct Case {
        std::vector<std::string> pairs;
        int position;
    };
    const Case cases[] = {
        {{"bogus:1"}, 2},
        {{"port:4000", "time:800", "nosuch"}, 4},
        {{"port:4000", "port:"}, 3},  // a name with an empty value
        {{"Port:4000"}, 2},           // names are matched with their letter case
        {{"port:0"}, 2},              // values the next start could not use
        {{"port:65536"}, 2},
        {{"port:80a"}, 2},
        {{"smhost:relay", "smport:-25"}, 3},
        {{"time:499"}, 2},
        {{"time:30001"}, 2},
        {{"log:-1"}, 2},
        {{"log:x"}, 2},
        {{"gsmtm:abc"}, 2},
        {{"gsmtm:301"}, 2},  // longer than a client waits for its answer
        {{"gsmtm:-1"}, 2},
        {{"pin:123"}, 2},  // would read back as 0123
        {{"pin:12345"}, 2},
        {{"pin:12a4"}, 2},
        // values that are no UTF-8 text XML can hold
        {{"port:4000", "gsm:a\x01"}, 3},
        {{"sapsw:\xFF"}, 2},
        {{"gsm:\xC3"}, 2},                        // cut short
        {{"gsm:\xC0\xAF"}, 2},                    // overlong
        {{"sapsw:\xED\xA0\xBD\xED\xB8\x80"}, 2},  // a surrogate pair encoded as two characters
        {{"gsm:\xEF\xBF\xBE"}, 2},                // U+FFFE
    };
    for (const Case& c : cases) {
        const auto result = XmlGen(c.pairs);
        const std::string argument = c.pairs[static_cast<size_t>(c.position - 2)];
        SCOPED_TRACE(argument);
        EXPECT_EQ(kXmlGenBadParameter, result.exitCode);
        EXPECT_EQ(0u, result.output.find("Bad parameter in param list pos=" + std::to_string(c.position) +
                                         " value=" + argument + "\n" + "nolix -install"));
        EXPECT_NE(std::string::npos, result.output.find("        param_name:--   nolix -xmlgen sapsw:--\n"));
        EXPECT_EQ(before, ReadWholeFile(dir_.ParamFile()));
    }
    EXPECT_EQ("", ProgressEntry(dir_.Log()));
}

TEST_F(XmlGenTest, AFileWhoseSchemaIsGoneIsRepairedOnlyThroughANewLocation) {
    MakeStartingFile({"port:2001"});
    // The folder of the stored schema location disappears.
    std::string text = ReadWholeFile(dir_.ParamFile());
    for (size_t at; (at = text.find(dir_.Path())) != std::string::npos;) {
        text.replace(at, dir_.Path().size(), "/gone/");
    }
    shell_test::WriteWholeFile(dir_.ParamFile(), text);

    ExpectLeftUnchanged(XmlGen({"port:4000"}), text);
    EXPECT_NE(std::string::npos, dir_.Log().find("XML feldolgozási hiba!\n"));

    const auto repaired = XmlGen({"xpath:$DIR", "port:4000"});
    EXPECT_EQ(kXmlGenWritten, repaired.exitCode);
    EXPECT_EQ("", repaired.output);
    ExpectAttributes({{"server", "port", "4000"},
                      {"server", "xsdpath", "$DIR"},
                      {"vkgateway", "xsi:noNamespaceSchemaLocation", "$DIRvkgateway.xsd"}},
                     "repaired");
}

// A new file that the service would refuse is never put in place: here one naming a schema that cannot
// be read. A run without a location then makes one that works.
TEST_F(XmlGenTest, AFileThatDoesNotReadBackIsNotWritten) {
    const auto result = XmlGen({"xpath:/gone/"});
    EXPECT_EQ(kXmlGenFailed, result.exitCode);
    EXPECT_EQ(0u, result.output.find(
                      "XML feldolgozási hiba! (The new file does not read back; nothing was written to " +
                      dir_.ParamFile() + ": "))
        << result.output;
    EXPECT_NE(std::string::npos, dir_.Log().find("/gone/vkgateway.xsd"));
    EXPECT_FALSE(std::filesystem::exists(dir_.ParamFile()));
    ExpectOnlyTheParamFile();

    EXPECT_EQ(kXmlGenWritten, XmlGen({}).exitCode);
    ExpectReaderAccepts();
}

TEST_F(XmlGenTest, AFileThatIsNoParameterFileIsLeftAlone) {
    for (const char* text : {"", "not xml", "<other/>"}) {
        shell_test::WriteWholeFile(dir_.ParamFile(), text);
        dir_.ClearLog();
        SCOPED_TRACE(text);
        ExpectLeftUnchanged(XmlGen({"port:4000"}), text);
    }
}

// A file that names no schema is validated all the same: against the location an xpath: pair gives,
// and the file written then names it (a new location is always written); without one it is refused.
TEST_F(XmlGenTest, AFileNamingNoSchemaIsCheckedAndGetsOne) {
    const std::string unnamed =
        "<vkgateway><server port=\"2001\" xsdpath=\"" + dir_.Path() + "\"/></vkgateway>";
    const std::string unknownElement = "<vkgateway><server/><unknown/></vkgateway>";
    for (const std::string& text : {unnamed, unknownElement}) {
        shell_test::WriteWholeFile(dir_.ParamFile(), text);
        dir_.ClearLog();
        SCOPED_TRACE(text);
        ExpectLeftUnchanged(XmlGen({"port:4000"}), text);
    }
    ExpectLeftUnchanged(XmlGen({"xpath:$DIR", "port:4000"}), unknownElement);

    shell_test::WriteWholeFile(dir_.ParamFile(), unnamed);
    EXPECT_EQ(kXmlGenWritten, XmlGen({"xpath:$DIR", "port:4000"}).exitCode);
    ExpectAttributes(
        {{"server", "port", "4000"}, {"vkgateway", "xsi:noNamespaceSchemaLocation", "$DIRvkgateway.xsd"}},
        "named");
    ExpectReaderAccepts();
}

// A run killed while writing leaves its temporary file (it may hold the SMTP password); the next run
// removes it, but not the locked one of a run still writing, nor files that only look alike.
TEST_F(XmlGenTest, TemporaryFilesOfKilledRunsAreRemoved) {
    const std::vector<std::string> stale{"nolix.xml.a1B2c3", "nolix.xml.ZZZZZZ"};
    const std::vector<std::string> kept{"nolix.xml.bak", "nolix.xml.a1B2c3d", "nolix.xml.ab-cd1",
                                        "nolix.xml.Locked"};
    for (const std::string& name : stale) {
        shell_test::WriteWholeFile(dir_.Path() + name, "<vkgateway><server psw=\"secret\"/>");
    }
    for (const std::string& name : kept) {
        shell_test::WriteWholeFile(dir_.Path() + name, "other");
    }
    const int writing = open((dir_.Path() + "nolix.xml.Locked").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(0, flock(writing, LOCK_EX));

    EXPECT_EQ(kXmlGenWritten, XmlGen({"xpath:$DIR"}).exitCode);
    for (const std::string& name : stale) {
        EXPECT_FALSE(std::filesystem::exists(dir_.Path() + name)) << name;
    }
    for (const std::string& name : kept) {
        EXPECT_TRUE(std::filesystem::exists(dir_.Path() + name)) << name;
    }
    close(writing);
}

// A write that fails leaves the old file and no temporary file, and says so. The file size limit of 0
// (with its signal ignored, as the shell passes it on) makes every write into a file fail.
TEST_F(XmlGenTest, AFailedWriteKeepsTheOldFileAndSaysSo) {
    MakeStartingFile({"port:2001"});
    const std::string before = ReadWholeFile(dir_.ParamFile());
    const auto result = shell_test::RunProgram(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" -xmlgen port:4000", dir_.Program()});
    EXPECT_EQ(kXmlGenFailed, result.exitCode);
    EXPECT_EQ(0u, result.output.find("XML feldolgozási hiba!")) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("Could not write file: " + dir_.ParamFile()));
    EXPECT_EQ(1, std::count(result.output.begin(), result.output.end(), '\n')) << result.output;
    EXPECT_EQ(before, ReadWholeFile(dir_.ParamFile()));
    ExpectOnlyTheParamFile();
}

// ---- No run waits without end: a schema server, the lock, a signal

// The schema on a web server is fetched for each reading: the new file read back, and on an update the
// existing file too.
TEST_F(XmlGenTest, ASchemaOnAWebServerIsFetchedForEachReading) {
    const test_support::ScopedEnv noProxy("no_proxy", "*");
    SchemaServer server;
    const auto created = XmlGen({"xpath:" + server.Url(), "port:4000"});
    EXPECT_EQ(kXmlGenWritten, created.exitCode) << created.output;
    EXPECT_EQ(1, server.Requests("vkgateway.xsd"));
    const auto updated = XmlGen({"port:4001"});
    EXPECT_EQ(kXmlGenWritten, updated.exitCode) << updated.output;
    EXPECT_EQ(3, server.Requests("vkgateway.xsd"));
    const std::string url = server.Url();
    ExpectAttributes({{"server", "port", "4001"}, {"server", "xsdpath", url.c_str()}}, "fetched");
    ExpectReaderAccepts();
}

// A schema server that accepts and never answers ends the run within the fetch limit (shortened here),
// with one line naming the address; nothing is written and the lock is free for the next run.
TEST_F(XmlGenTest, ASchemaServerThatNeverAnswersEndsTheRunNamingItsAddress) {
    const test_support::ScopedEnv noProxy("no_proxy", "*");
    const test_support::ScopedEnv limit(kSchemaFetchLimitVariable, "300");
    for (const bool fileExists : {false, true}) {
        SCOPED_TRACE(fileExists ? "existing file (its reading waits)" : "new file (its reading back waits)");
        std::filesystem::remove(dir_.ParamFile());
        if (fileExists) {
            MakeStartingFile({"port:2001"});
        }
        const std::string before = fileExists ? ReadWholeFile(dir_.ParamFile()) : "";
        SchemaServer silent(0);
        const auto result = XmlGen({"xpath:" + silent.Url(), "port:39501"});
        EXPECT_EQ(kXmlGenFailed, result.exitCode);
        const std::string cause =
            "Could not fetch " + silent.Url() + "vkgateway.xsd: no answer within 300 ms";
        if (fileExists) {
            EXPECT_NE(std::string::npos, result.output.find(cause)) << result.output;
        } else {
            // The cause leads, then what was left as it was; the log keeps every report of the reading.
            const std::string left = "; nothing was written to " + dir_.ParamFile() + ")\n";
            EXPECT_EQ(0u, result.output.find("XML feldolgozási hiba! (" + cause)) << result.output;
            EXPECT_EQ(result.output.size() - left.size(), result.output.find(left)) << result.output;
            EXPECT_NE(std::string::npos, dir_.Log().find("\tError: " + cause)) << dir_.Log();
        }
        EXPECT_EQ(1, std::count(result.output.begin(), result.output.end(), '\n')) << result.output;
        EXPECT_EQ(fileExists, std::filesystem::exists(dir_.ParamFile()));
        EXPECT_EQ(before, ReadWholeFile(dir_.ParamFile()));
        ExpectOnlyTheParamFile();
        EXPECT_EQ(kXmlGenWritten, XmlGen({"port:4002"}).exitCode);
    }
}

// A lock that is never let go ends the wait after ParamFileLockWait() (shortened with the fetch limit)
// with one line naming the lock file; the file stays as it was. The lock is held by the test itself, or by
// a writer stopped (SIGSTOP) while it held it, waiting for a schema server.
TEST_F(XmlGenTest, ALockThatIsNeverLetGoEndsTheWaitNamingTheLockFile) {
    const test_support::ScopedEnv noProxy("no_proxy", "*");
    MakeStartingFile({"port:2001"});
    const std::string before = ReadWholeFile(dir_.ParamFile());
    const std::string lockFile = dir_.ParamFile() + ".lock";
    for (const bool byStoppedWriter : {false, true}) {
        SCOPED_TRACE(byStoppedWriter ? "a stopped writer" : "the test");
        platform::SocketHandle lock;  // an open file, closed at the end of the round
        SchemaServer silent(0);
        std::unique_ptr<shell_test::RunningProgram> stopped;
        if (byStoppedWriter) {
            stopped = std::make_unique<shell_test::RunningProgram>(
                dir_.Program(), std::vector<std::string>{"-xmlgen", "xpath:" + silent.Url()});
            ASSERT_TRUE(silent.WaitUntilHeld());
            ASSERT_EQ(0, kill(stopped->Pid(), SIGSTOP));
        } else {
            lock.Reset(open(lockFile.c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(0, flock(lock.Get(), LOCK_EX));
        }
        const test_support::ScopedEnv limit(kSchemaFetchLimitVariable, "200");
        const auto result = XmlGen({"port:4000"});
        EXPECT_EQ(kXmlGenFailed, result.exitCode);
        EXPECT_EQ(0u,
                  result.output.find("A folyamatot nem sikerült a megadott határidőn belül befejezni! (The "
                                     "lock file " +
                                     lockFile + " was held by another process for longer than 600 ms"))
            << result.output;
        EXPECT_EQ(1, std::count(result.output.begin(), result.output.end(), '\n')) << result.output;
        EXPECT_EQ(before, ReadWholeFile(dir_.ParamFile()));
    }
    EXPECT_EQ(kXmlGenWritten, XmlGen({"port:4000"}).exitCode);  // the stopped writer was killed
}

// A process of its own that holds a shared flock on a file until it ends: a holder with a pid of its own,
// as the system's lock list shows holders (a thread of the test would show the test's). Shared, so the
// next holder can join before the previous one leaves.
class LockHolderProcess {
  public:
    explicit LockHolderProcess(const std::string& path) {
        int ready[2];
        int release[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            // The test has threads: only async-signal-safe calls until _exit.
            char byte = 0;
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || flock(fd, LOCK_SH) != 0 || write(ready[1], &byte, 1) != 1) {
                _exit(1);
            }
            const ssize_t ignored = read(release[0], &byte, 1);  // returns when told, or when the test ends
            (void)ignored;
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char byte = 0;
        holds_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    // Lets go and waits until the process has ended, and with it its lock.
    ~LockHolderProcess() {
        if (release_ >= 0) {
            const char byte = 0;
            const ssize_t ignored = write(release_, &byte, 1);
            (void)ignored;
            close(release_);
        }
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
    }
    LockHolderProcess(const LockHolderProcess&) = delete;
    LockHolderProcess& operator=(const LockHolderProcess&) = delete;

    bool Holds() const { return holds_; }

  private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool holds_ = false;
};

// Writers queued for the lock each get their turn: the wait ends only when one holder has kept the lock
// longer than ParamFileLockWait(), not when the holders before a writer together have. Five holders in
// turn keep it a quarter of the wait each; each joins before the previous one leaves, so the writer never
// finds the lock free and waits behind all of them, five quarters of the wait.
TEST_F(XmlGenTest, AWriterQueuedBehindHoldersThatEachKeepTheLockInTimeGetsItsTurn) {
    MakeStartingFile({"port:2001"});
    const std::string lockFile = dir_.ParamFile() + ".lock";
    const test_support::ScopedEnv limit(kSchemaFetchLimitVariable, "800");
    const auto quarter = ParamFileLockWait() / 4;
    auto holder = std::make_unique<LockHolderProcess>(lockFile);
    ASSERT_TRUE(holder->Holds());
    shell_test::RunningProgram writer(dir_.Program(), {"-xmlgen", "port:4000"});
    for (int next = 0; next < 4; ++next) {
        std::this_thread::sleep_for(quarter);  // the time the holder keeps the lock, not a wait for an event
        auto joining = std::make_unique<LockHolderProcess>(lockFile);
        ASSERT_TRUE(joining->Holds());
        holder = std::move(joining);  // the previous one lets go
    }
    std::this_thread::sleep_for(quarter);
    holder.reset();
    EXPECT_EQ(kXmlGenWritten, writer.Wait()) << writer.output;
    ExpectAttributes({{"server", "port", "4000"}}, "the queued writer's change");
}

// No core file for the processes started while it lives: a writer ended by SIGQUIT would dump one with the
// new settings in it.
class NoCoreFiles {
  public:
    NoCoreFiles() {
        getrlimit(RLIMIT_CORE, &previous_);
        rlimit none = previous_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreFiles() { setrlimit(RLIMIT_CORE, &previous_); }
    NoCoreFiles(const NoCoreFiles&) = delete;
    NoCoreFiles& operator=(const NoCoreFiles&) = delete;

  private:
    rlimit previous_{};
};

// A writer ended by SIGTERM, SIGINT, SIGHUP or SIGQUIT while it reads its new file back (the schema server
// holds that reading) leaves no temporary file, and nolix.xml as it was; it ends by that signal. One started
// with SIGHUP ignored, as under nohup, keeps it ignored: it reads its file back once the server answers,
// and writes it.
TEST_F(XmlGenTest, AWriterEndedByASignalLeavesNoTemporaryFile) {
    const test_support::ScopedEnv noProxy("no_proxy", "*");
    const NoCoreFiles noCoreFiles;
    struct Case {
        int signalNumber;
        bool ignoredAtStart;
    };
    const Case cases[] = {
        {SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGQUIT, false}, {SIGHUP, true},
    };
    for (const bool fileExists : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(fileExists ? "update, " : "first write, ") + strsignal(c.signalNumber) +
                         (c.ignoredAtStart ? ", ignored at the start" : ""));
            std::filesystem::remove(dir_.ParamFile());
            if (fileExists) {
                MakeStartingFile({"port:2001"});
            }
            const std::string before = fileExists ? ReadWholeFile(dir_.ParamFile()) : "";
            // An update reads the existing file against the new location first; that reading is answered.
            SchemaServer server(fileExists ? 1 : 0);
            std::vector<std::string> arguments{"-xmlgen", "xpath:" + server.Url(), "port:4000"};
            std::string program = dir_.Program();
            if (c.ignoredAtStart) {
                arguments = {"-c", "trap '' HUP; exec \"$0\" -xmlgen \"$1\" \"$2\"", program, arguments[1],
                             arguments[2]};
                program = "/bin/sh";
            }
            shell_test::RunningProgram writer(program, arguments);
            ASSERT_TRUE(server.WaitUntilHeld());
            ASSERT_EQ(0, kill(writer.Pid(), c.signalNumber));
            if (c.ignoredAtStart) {
                server.AnswerHeld();
                EXPECT_EQ(kXmlGenWritten, writer.Wait()) << writer.output;
                ExpectAttributes({{"server", "port", "4000"}}, "written");
            } else {
                EXPECT_EQ(-1, writer.Wait());
                EXPECT_EQ(c.signalNumber, writer.endingSignal);
                EXPECT_EQ(fileExists, std::filesystem::exists(dir_.ParamFile()));
                EXPECT_EQ(before, ReadWholeFile(dir_.ParamFile()));
            }
            ExpectOnlyTheParamFile();
        }
    }
}

// Tells when a file gets its name in a directory by a rename.
class RenameWatch {
  public:
    explicit RenameWatch(const std::string& directory) : fd_(inotify_init1(IN_CLOEXEC)) {
        watching_ = fd_ >= 0 && inotify_add_watch(fd_, directory.c_str(), IN_MOVED_TO) >= 0;
    }
    ~RenameWatch() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    RenameWatch(const RenameWatch&) = delete;
    RenameWatch& operator=(const RenameWatch&) = delete;

    // Waits until a file is renamed to `name` (at most 30 s); false when none was.
    bool WaitFor(const std::string& name) {
        alignas(inotify_event) char buffer[4096];
        while (watching_) {
            pollfd waiter{fd_, POLLIN, 0};
            if (poll(&waiter, 1, 30000) <= 0) {
                return false;
            }
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name == event->name) {
                    return true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

  private:
    int fd_;
    bool watching_ = false;
};

// A signal that comes once the new file is in place does not make the save look failed: the run ends
// with 0. To hold the writer right after its rename, the test holds the log, as another process appending
// would: the writer's progress entry, which it logs after the rename, waits for it. Each signal is sent as
// soon as the new file has its name, and the log is let go after it.
TEST_F(XmlGenTest, ASignalOnceTheNewFileIsInPlaceLeavesTheSaveSuccessful) {
    const NoCoreFiles noCoreFiles;
    MakeStartingFile({"port:2001"});
    int port = 4000;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signalNumber));
        const std::string value = std::to_string(++port);
        test_support::ForeignLock log(dir_.Path() + kLogFileName);
        ASSERT_TRUE(log.Locked());
        RenameWatch renames(dir_.Path());
        shell_test::RunningProgram writer(dir_.Program(), {"-xmlgen", "port:" + value});
        ASSERT_TRUE(renames.WaitFor(kParamFileName));
        ASSERT_EQ(0, kill(writer.Pid(), signalNumber));
        log.Release();
        EXPECT_EQ(kXmlGenWritten, writer.Wait()) << writer.output;
        EXPECT_EQ(0, writer.endingSignal);
        ExpectAttributes({{"server", "port", value.c_str()}}, "written");
        ExpectOnlyTheParamFile();
    }
}

// ---- In-process pieces

TEST(ScramblePinTest, StoresThePinAtItsPlaceAndLeavesRandAlone) {
    for (const char* pin : {"0000", "0042", "9999", "1234"}) {
        const std::string stored = ScramblePin(pin);
        ASSERT_EQ(28u, stored.size()) << pin;
        EXPECT_EQ(std::string::npos, stored.find_first_not_of("0123456789ABCDEF")) << pin;
        char expected[8];
        snprintf(expected, sizeof expected, "%X", std::atoi(pin) + 5000);
        EXPECT_EQ(expected, stored.substr(9, 4)) << pin;
    }
    // The process-wide generator is not reseeded.
    srand(77);
    const int first = rand();
    srand(77);
    ScramblePin("1234");
    EXPECT_EQ(first, rand());
}

}  // namespace
