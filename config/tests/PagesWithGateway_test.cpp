// The pages against the real gateway program: `nolix -debug` serves the values, `nolix -xmlgen`
// stores a Save, and nolix.xml is read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/GtwParamSource.h"
#include "config/MailPageModel.h"
#include "config/MainPageModel.h"
#include "config/SmsPageModel.h"
#include "config/XmlgenCommand.h"
#include "config/tests/DebugGateway.h"
#include "gateway/ParamFile.h"
#include "platform/tests/ScmTestSupport.h"
#include "tests/support/LoopbackSocket.h"

namespace {

using shell_test::ElementAttributes;

class PagesWithGatewayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string output;
        ASSERT_TRUE(gateway_.Start(&output)) << output;
        before_ = shell_test::ReadElementAttributes(dir_.ParamFile());
    }

    std::string Address() const { return gateway_.Address(); }
    XmlgenRunner Runner() const { return MakeXmlgenRunner(dir_.Path()); }

    // The file now, with the attributes of `changes` (element -> attribute -> value) expected to differ
    // from the file before the Save and everything else expected to be as it was.
    void ExpectOnlyChanged(const ElementAttributes& changes) {
        ElementAttributes expected = before_;
        for (const auto& [element, attributes] : changes) {
            for (const auto& [name, value] : attributes)
                expected[element][name] = value;
        }
        EXPECT_EQ(expected, shell_test::ReadElementAttributes(dir_.ParamFile()));
    }

    scm_test::ScopedScmRoot root_;  // no service registered: the program beside the pages is used
    DebugGateway gateway_{{"time:4000", "log:1", "smhost:mail.example.org", "smport:2525", "sausr:bob",
                           "sapsw:old", "satype:LOGIN"}};
    const shell_test::ProgramDirectory& dir_ = gateway_.Directory();
    ElementAttributes before_;
};

TEST_F(PagesWithGatewayTest, MainPageLoadsAndStoresOnlyWhatTheUserChanged) {
    GtwParamSource source(Address());
    MainPageModel page;
    ASSERT_EQ(MainPageModel::LoadResult::Kind::Loaded, page.Load(source).kind);
    EXPECT_EQ(dir_.Path(), page.Text(MainPageModel::SchemaPath));
    EXPECT_EQ(std::to_string(gateway_.Port()), page.Text(MainPageModel::Port));
    EXPECT_EQ("4000", page.Text(MainPageModel::Timeout));
    EXPECT_EQ("1", page.Text(MainPageModel::LogLevel));

    page.Edit(MainPageModel::Port, "4711");
    page.Edit(MainPageModel::LogLevel, "");
    const PageMessage message = page.Save(Runner());
    EXPECT_EQ(PageMessage::Kind::Info, message.kind) << message.text;
    EXPECT_FALSE(page.SaveEnabled());
    ElementAttributes expected = before_;
    expected["server"]["port"] = "4711";
    expected["server"].erase("loglevel");
    EXPECT_EQ(expected, shell_test::ReadElementAttributes(dir_.ParamFile()));
}

// Setting a value back to the gateway's default stores it: the gateway then uses the default.
TEST_F(PagesWithGatewayTest, ValuesSetBackToTheirDefaultsAreStored) {
    GtwParamSource source(Address());
    MainPageModel main;
    ASSERT_EQ(MainPageModel::LoadResult::Kind::Loaded, main.Load(source).kind);
    main.Edit(MainPageModel::LogLevel, "0");
    main.Edit(MainPageModel::Timeout, "5000");
    PageMessage message = main.Save(Runner());
    EXPECT_EQ(PageMessage::Kind::Info, message.kind) << message.text;

    MailPageModel mail;
    mail.Load(source);
    EXPECT_EQ("2525", mail.Text(MailPageModel::Port));
    mail.Edit(MailPageModel::Port, "25");
    message = mail.Save(Runner());
    EXPECT_EQ(PageMessage::Kind::Info, message.kind) << message.text;
    ExpectOnlyChanged({{"server", {{"loglevel", "0"}, {"timeout", "5000"}}}, {"mail", {{"port", "25"}}}});
}

TEST_F(PagesWithGatewayTest, MailPageStoresTheAuthenticationAndThePortTogetherWithTheServer) {
    GtwParamSource source(Address());
    MailPageModel page;
    page.Load(source);
    EXPECT_EQ("mail.example.org", page.Text(MailPageModel::Server));
    EXPECT_EQ(MailPageModel::Auth::Login, page.Selection());
    EXPECT_EQ("bob", page.Text(MailPageModel::User));

    page.PickAuth(MailPageModel::Auth::Login);
    page.Edit(MailPageModel::User, "al ice");
    page.Edit(MailPageModel::Password, "new secret");
    page.Edit(MailPageModel::PasswordAgain, "new secret");
    page.Edit(MailPageModel::Port, "587");
    const PageMessage message = page.Save(Runner());
    EXPECT_EQ(PageMessage::Kind::Info, message.kind) << message.text;
    ExpectOnlyChanged({{"mail", {{"port", "587"}}}, {"auth", {{"user", "al ice"}, {"psw", "new secret"}}}});

    // Choosing no authentication removes it and keeps the server.
    page.PickAuth(MailPageModel::Auth::None);
    EXPECT_EQ(PageMessage::Kind::Info, page.Save(Runner()).kind);
    const ElementAttributes after = shell_test::ReadElementAttributes(dir_.ParamFile());
    EXPECT_EQ(0u, after.count("auth"));
    EXPECT_EQ("mail.example.org", after.at("mail").at("host"));
}

TEST_F(PagesWithGatewayTest, MailPageThatCouldNotReadTheGatewayKeepsTheServerWhenAuthenticationIsDropped) {
    // A port held bound but not listening refuses every connect: the page shows empty fields,
    // although nolix.xml holds a server.
    uint16_t port = 0;
    const platform::SocketHandle refusing = test_support::BindLoopback(SOCK_STREAM, 0, port);
    GtwParamSource source("127.0.0.1:" + std::to_string(port));
    MailPageModel page;
    page.Load(source);
    ASSERT_EQ("", page.Text(MailPageModel::Server));

    page.PickAuth(MailPageModel::Auth::None);
    const PageMessage message = page.Save(Runner());
    EXPECT_EQ(PageMessage::Kind::Info, message.kind) << message.text;
    ElementAttributes expected = before_;
    expected.erase("auth");
    EXPECT_EQ(expected, shell_test::ReadElementAttributes(dir_.ParamFile()));
}

TEST_F(PagesWithGatewayTest, SmsPageStoresADeviceNameWithABlankAndThePin) {
    GtwParamSource source(Address());
    SmsPageModel page;
    page.Load(source);
    // No phone is configured: the gateway reports its placeholder name, which a Save must not store.
    EXPECT_EQ("UNKNOWN", page.Text(SmsPageModel::DeviceName));
    EXPECT_FALSE(page.Version().empty());
    EXPECT_FALSE(page.SaveEnabled());
    EXPECT_EQ(PageMessage::Kind::Info, page.Save(Runner()).kind);
    EXPECT_EQ(before_, shell_test::ReadElementAttributes(dir_.ParamFile()));

    page.Edit(SmsPageModel::DeviceName, "my phone");
    page.Edit(SmsPageModel::Pin, "0042");
    page.Edit(SmsPageModel::PinAgain, "0042");
    const PageMessage message = page.Save(Runner());
    EXPECT_EQ(PageMessage::Kind::Info, message.kind) << message.text;
    const ElementAttributes after = shell_test::ReadElementAttributes(dir_.ParamFile());
    EXPECT_EQ("my phone", after.at("gsm").at("name"));
    EXPECT_EQ("0042", UnscramblePin(after.at("gsm").at("pin")));
}

TEST_F(PagesWithGatewayTest, AWriterFailureShowsItsMessageAndKeepsTheFlags) {
    GtwParamSource source(Address());
    MainPageModel page;
    page.Load(source);
    page.Edit(MainPageModel::Port, "4711");

    // An existing file that does not parse is left alone by the writer.
    const std::string broken = "<?xml version=\"1.0\"?><vkgateway><server port=";
    shell_test::WriteWholeFile(dir_.ParamFile(), broken);
    PageMessage message = page.Save(Runner());
    EXPECT_EQ(PageMessage::Kind::Error, message.kind);
    EXPECT_NE(std::string::npos, message.text.find("nolix.xml")) << message.text;
    EXPECT_TRUE(page.SaveEnabled());
    EXPECT_EQ(broken, shell_test::ReadWholeFile(dir_.ParamFile()));

    // A directory the user may not write (root may write anywhere, so this part needs another user).
    if (geteuid() != 0) {
        std::filesystem::remove(dir_.ParamFile());
        ASSERT_EQ(0, chmod(dir_.Path().c_str(), 0555));
        message = page.Save(Runner());
        chmod(dir_.Path().c_str(), 0755);
        EXPECT_EQ(PageMessage::Kind::Error, message.kind);
        EXPECT_FALSE(message.text.empty());
        EXPECT_TRUE(page.SaveEnabled());
        EXPECT_FALSE(std::filesystem::exists(dir_.ParamFile()));
    }

    // Once the file is sound again, the same Save goes through.
    std::filesystem::remove(dir_.ParamFile());
    EXPECT_EQ(PageMessage::Kind::Info, page.Save(Runner()).kind);
    EXPECT_EQ("4711", shell_test::ReadElementAttributes(dir_.ParamFile()).at("server").at("port"));
}

}  // namespace
