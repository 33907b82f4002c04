// The configuration window offscreen, against the real gateway program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <optional>

#include "config/ConfTexts.h"
#include "config/gui/ConfMainDlg.h"
#include "config/tests/DebugGateway.h"
#include "tests/support/LoopbackSocket.h"

namespace {

// One QApplication for the whole program, on the offscreen platform unless another is asked for.
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

  private:
    int argc_ = 1;
    char name_[16] = "conf_gui_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};
const ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class RecordingMessenger : public PageMessenger {
  public:
    void Show(const PageMessage& message, QWidget*) override { shown.push_back(message); }
    std::vector<PageMessage> shown;
};

std::string VersionShown(const ParamPageView* page) {
    return page->VersionLabel()->text().toStdString();
}

XmlgenOutcome NoSaveExpected(const std::vector<std::string>&) {
    ADD_FAILURE() << "nothing should be saved";
    return XmlgenOutcome{};
}

std::string Text(const QLineEdit* field) {
    return field->text().toStdString();
}

// Runs the event loop until every page shows its read values (60 s at most: a read against a gateway
// that never answers ends after the client library's 40 s).
bool WaitUntilRead(const ConfMainDlg& dialog) {
    return QTest::qWaitFor([&dialog] { return !dialog.Reading(); }, 60000);
}

TEST(ConfMainDlgTest, ShowsThePagesLoadedFromTheGatewayAndKeepsEditsAcrossTabs) {
    DebugGateway gateway({"smhost:mail.example.org", "smport:2525", "sausr:bob", "sapsw:pw", "satype:PLAIN"});
    std::string output;
    ASSERT_TRUE(gateway.Start(&output)) << output;
    RecordingMessenger messenger;
    ConfMainDlg dialog(PageContext{gateway.Address(), &messenger, NoSaveExpected});
    dialog.show();
    ASSERT_TRUE(WaitUntilRead(dialog));

    QTabWidget* tabs = dialog.Tabs();
    ASSERT_EQ(3, tabs->count());
    EXPECT_EQ("Main", tabs->tabText(0).toStdString());
    EXPECT_EQ("E-mail", tabs->tabText(1).toStdString());
    EXPECT_EQ("SMS", tabs->tabText(2).toStdString());
    EXPECT_EQ("Gateway config", dialog.windowTitle().toStdString());
    EXPECT_EQ(0, tabs->currentIndex());
    EXPECT_TRUE(dialog.MainPage()->isVisible());
    EXPECT_FALSE(dialog.MailPage()->isVisible());
    EXPECT_TRUE(messenger.shown.empty());

    MainParamPage* main = dialog.MainPage();
    EXPECT_EQ(std::to_string(gateway.Port()), Text(main->Field(MainPageModel::Port)));
    EXPECT_EQ(gateway.Directory().Path(), Text(main->Field(MainPageModel::SchemaPath)));
    EXPECT_FALSE(main->SaveButton()->isEnabled());

    MailParamPage* mail = dialog.MailPage();
    EXPECT_EQ("mail.example.org", Text(mail->Field(MailPageModel::Server)));
    EXPECT_EQ("2525", Text(mail->Field(MailPageModel::Port)));
    EXPECT_EQ(conf_text::kAuthPlain, mail->AuthList()->currentText().toStdString());
    EXPECT_EQ("bob", Text(mail->Field(MailPageModel::User)));
    EXPECT_FALSE(mail->Field(MailPageModel::User)->isEnabled());
    EXPECT_FALSE(mail->SaveButton()->isEnabled());

    // The user edits the e-mail page, looks at the SMS page and comes back.
    tabs->setCurrentIndex(1);
    EXPECT_TRUE(mail->isVisible());
    QTest::keyClicks(mail->Field(MailPageModel::Server), "x");
    const int loginEntry = mail->AuthList()->findText(QString::fromUtf8(conf_text::kAuthLogin));
    emit mail->AuthList()->activated(loginEntry);
    EXPECT_TRUE(mail->Field(MailPageModel::Password)->isEnabled());
    QTest::keyClicks(mail->Field(MailPageModel::Password), "pw");
    tabs->setCurrentIndex(2);
    EXPECT_TRUE(dialog.SmsPage()->isVisible());
    EXPECT_FALSE(mail->isVisible());
    tabs->setCurrentIndex(1);

    EXPECT_EQ("mail.example.orgx", Text(mail->Field(MailPageModel::Server)));
    EXPECT_EQ(conf_text::kAuthLogin, mail->AuthList()->currentText().toStdString());
    EXPECT_EQ("pw", Text(mail->Field(MailPageModel::Password)));
    EXPECT_TRUE(mail->SaveButton()->isEnabled());
    EXPECT_FALSE(main->SaveButton()->isEnabled());
    EXPECT_FALSE(dialog.grab().isNull());
}

// Enter in a field is no command: it neither opens the folder browser nor saves. Qt makes the first
// button of a dialog its default button, which here was the browser's "...".
TEST(ConfMainDlgTest, EnterInAFieldOpensNothingAndSavesNothing) {
    DebugGateway gateway;
    std::string output;
    ASSERT_TRUE(gateway.Start(&output)) << output;
    RecordingMessenger messenger;
    ConfMainDlg dialog(PageContext{gateway.Address(), &messenger, NoSaveExpected});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(WaitUntilRead(dialog));

    const std::pair<QWidget*, QLineEdit*> fields[] = {
        {dialog.MainPage(), dialog.MainPage()->Field(MainPageModel::Timeout)},
        {dialog.MailPage(), dialog.MailPage()->Field(MailPageModel::Server)},
    };
    for (const auto& [page, field] : fields) {
        dialog.Tabs()->setCurrentWidget(page);
        field->setFocus();
        QTest::keyClicks(field, "1");
        // A modal window opened by the key is recorded and closed, so that a fault cannot hang the test.
        bool modalOpened = false;
        QTimer::singleShot(0, [&modalOpened] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modalOpened = true;
                modal->close();
            }
        });
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_FALSE(modalOpened);
        EXPECT_TRUE(dialog.isVisible());
    }
    EXPECT_TRUE(messenger.shown.empty());
}

TEST(ConfMainDlgTest, NoGatewayShowsTheErrorBoxOnTheMainPageAndLeavesThePagesEmpty) {
    // Held bound but not listening: every connect is refused, and no other test's gateway can take
    // the port meanwhile.
    uint16_t port = 0;
    const platform::SocketHandle refusing = test_support::BindLoopback(SOCK_STREAM, 0, port);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    RecordingMessenger messenger;
    ConfMainDlg dialog(PageContext{address, &messenger, NoSaveExpected});
    ASSERT_TRUE(WaitUntilRead(dialog));

    ASSERT_EQ(1u, messenger.shown.size());
    const PageMessage& box = messenger.shown[0];
    EXPECT_EQ(PageMessage::Kind::Error, box.kind);
    EXPECT_EQ(conf_text::kErrorBoxCaption, box.caption);
    EXPECT_TRUE(box.onTop);
    EXPECT_NE(std::string::npos, box.text.find("Hibakód:\t11008\nModul:\tgtw_conn")) << box.text;
    EXPECT_EQ("", Text(dialog.MainPage()->Field(MainPageModel::Port)));
    EXPECT_EQ("", Text(dialog.MailPage()->Field(MailPageModel::Server)));
    EXPECT_TRUE(dialog.MainPage()->isEnabled());
    // Nothing was read, so no version is shown as if it were the gateway's.
    for (ParamPageView* page :
         {static_cast<ParamPageView*>(dialog.MainPage()), static_cast<ParamPageView*>(dialog.SmsPage())}) {
        EXPECT_EQ(conf_text::kUnknownVersion, VersionShown(page));
        EXPECT_FALSE(page->ReadingLabel()->isVisible());
    }
}

// A gateway that takes connections and never answers (the kernel completes each connect on the
// listener's behalf): the client library waits 40 s for every answer. The window is there at once
// and takes the user's clicks; the pages say that they are being read and cannot be saved meanwhile.
TEST(ConfMainDlgTest, AGatewayThatNeverAnswersLeavesTheWindowUsable) {
    uint16_t port = 0;
    std::optional<platform::SocketHandle> silent(test_support::BindLoopback(SOCK_STREAM, 16, port));
    RecordingMessenger messenger;
    const auto start = std::chrono::steady_clock::now();
    ConfMainDlg dialog(PageContext{"127.0.0.1:" + std::to_string(port), &messenger, NoSaveExpected});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    QTabBar* tabBar = dialog.Tabs()->tabBar();
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(1).center());
    EXPECT_EQ(1, dialog.Tabs()->currentIndex());
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(2).center());
    EXPECT_EQ(2, dialog.Tabs()->currentIndex());
    // A bound far below the client library's 40 s wait for one answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    ASSERT_TRUE(dialog.Reading());
    EXPECT_TRUE(dialog.ReaderBusy());
    MailParamPage* mail = dialog.MailPage();
    EXPECT_TRUE(dialog.SmsPage()->ReadingLabel()->isVisible());
    EXPECT_FALSE(dialog.SmsPage()->Field(SmsPageModel::DeviceName)->isEnabled());
    EXPECT_FALSE(dialog.SmsPage()->SaveButton()->isEnabled());
    EXPECT_EQ("", VersionShown(dialog.SmsPage()));
    // Typing into a page that is being read changes nothing.
    QTest::keyClicks(dialog.SmsPage()->Field(SmsPageModel::DeviceName), "x");
    EXPECT_EQ("", Text(dialog.SmsPage()->Field(SmsPageModel::DeviceName)));
    EXPECT_FALSE(mail->AuthList()->isEnabled());
    EXPECT_TRUE(messenger.shown.empty());

    // The gateway goes away: the connections waiting in its queue are reset, the reads end, and the
    // Main page reports the failure.
    silent.reset();
    ASSERT_TRUE(WaitUntilRead(dialog));
    EXPECT_FALSE(dialog.ReaderBusy());
    EXPECT_FALSE(dialog.SmsPage()->ReadingLabel()->isVisible());
    EXPECT_TRUE(dialog.SmsPage()->Field(SmsPageModel::DeviceName)->isEnabled());
    ASSERT_EQ(1u, messenger.shown.size());
    EXPECT_EQ(conf_text::kErrorBoxCaption, messenger.shown[0].caption);
}

}  // namespace
