// The configuration window offscreen, against the real gateway program.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "config/ConfTexts.h"
#include "config/XmlgenCommand.h"
#include "config/gui/ConfMainDlg.h"
#include "config/tests/DebugGateway.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TestProcess.h"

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
        EXPECT_FALSE(page->StatusLabel()->isVisible());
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
    EXPECT_TRUE(dialog.SmsPage()->StatusLabel()->isVisible());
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
    EXPECT_FALSE(dialog.SmsPage()->StatusLabel()->isVisible());
    EXPECT_TRUE(dialog.SmsPage()->Field(SmsPageModel::DeviceName)->isEnabled());
    ASSERT_EQ(1u, messenger.shown.size());
    EXPECT_EQ(conf_text::kErrorBoxCaption, messenger.shown[0].caption);
}

// A stand-in for `nolix -xmlgen` that takes its time. Run through RunXmlgenCommand, it writes its
// process id to "<gate>.started", reads the file "gate" to its end, prints `message` and exits with
// `code`. The gate is a fifo whose only writing end the test holds, so the writer waits until the test
// opens the gate: then writers already reading see the fifo's end, and later ones find an empty file
// in its place. Should the window wait for the writer, the click that saves would not return while
// the gate is shut; the gate then opens by itself after a minute, so that such a fault fails the test
// instead of hanging it.
class SlowWriter {
  public:
    SlowWriter(std::string message, int code)
        : fifo_(dir_.File("gate")), message_(std::move(message)), code_(code) {
        if (mkfifo(fifo_.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        // Read and write: the open does not wait for a reader, and the fifo has a writing end.
        gate_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
        if (gate_ < 0)
            throw std::runtime_error("cannot open the fifo");
        watchdog_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!opened_.wait_for(lock, std::chrono::seconds(60), [this] { return gate_ < 0; }))
                CloseGate();
        });
    }
    ~SlowWriter() {
        Open();
        watchdog_.join();
    }
    SlowWriter(const SlowWriter&) = delete;
    SlowWriter& operator=(const SlowWriter&) = delete;

    // Counts the runs and keeps the pairs of the last one; runs on the saver's thread.
    XmlgenRunner Runner() {
        return [this](const std::vector<std::string>& pairs) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++runs_;
                pairs_ = pairs;
            }
            return RunXmlgenCommand({"/bin/sh", "-c",
                                     "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1.started\" && "
                                     "cat \"$1\" > /dev/null; printf %s \"$2\"; exit \"$3\"",
                                     "slow-writer", fifo_, message_, std::to_string(code_)});
        };
    }

    // Runs the event loop until the writer has started; its process id, or -1.
    pid_t WaitUntilStarted() const {
        const std::string started = fifo_ + ".started";
        if (!QTest::qWaitFor([&started] { return std::filesystem::exists(started); }, 30000))
            return -1;
        return std::stoi(test_support::ReadWholeFile(started));
    }

    // Lets the writer go on.
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        CloseGate();
        opened_.notify_all();
    }

    int Runs() {
        std::lock_guard<std::mutex> lock(mutex_);
        return runs_;
    }
    std::vector<std::string> Pairs() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pairs_;
    }

  private:
    void CloseGate() {
        if (gate_ < 0)
            return;
        test_support::WriteWholeFile(fifo_ + ".open", "");
        std::filesystem::rename(fifo_ + ".open", fifo_);
        close(gate_);
        gate_ = -1;
    }

    test_support::TempDir dir_;
    const std::string fifo_;
    const std::string message_;
    const int code_;
    std::mutex mutex_;
    std::condition_variable opened_;
    int gate_ = -1;
    int runs_ = 0;
    std::vector<std::string> pairs_;
    std::thread watchdog_;  // last: it starts once everything above exists
};

bool StillRuns(pid_t pid) {
    return kill(pid, 0) == 0;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Changes the main page's port and clicks Save; the click returns at once.
void SavePort(MainParamPage* main, const char* port) {
    QLineEdit* field = main->Field(MainPageModel::Port);
    field->selectAll();
    QTest::keyClicks(field, port);
    ASSERT_TRUE(main->SaveButton()->isEnabled());
    QTest::mouseClick(main->SaveButton(), Qt::LeftButton);
}

// While the writer runs, the window answers: a timer fires and the page is painted again. The page is
// greyed and says that it saves, a second click starts no second writer, another page stays usable.
// The writer's message comes when it has ended, and only a writer that exited 0 disables Save.
TEST(ConfMainDlgTest, TheWindowKeepsAnsweringWhileTheWriterRuns) {
    DebugGateway gateway;
    std::string output;
    ASSERT_TRUE(gateway.Start(&output)) << output;
    const char* const refusal = "Bad parameter in param list pos=1 value=port:4000\n";
    const struct {
        const char* name;
        const char* printed;
        int code;
        PageMessage::Kind kind;
        const char* text;
        bool saveEnabledAfter;
    } cases[] = {
        {"saved", "", 0, PageMessage::Kind::Info, conf_text::kRestartNeeded, false},
        {"refused by the writer", refusal, 1, PageMessage::Kind::Error, refusal, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlowWriter writer(c.printed, c.code);
        RecordingMessenger messenger;
        ConfMainDlg dialog(PageContext{gateway.Address(), &messenger, writer.Runner()});
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        ASSERT_TRUE(WaitUntilRead(dialog));
        MainParamPage* main = dialog.MainPage();
        QLineEdit* port = main->Field(MainPageModel::Port);

        SavePort(main, "4000");
        EXPECT_FALSE(main->SaveButton()->isEnabled());
        EXPECT_FALSE(port->isEnabled());
        EXPECT_TRUE(main->StatusLabel()->isVisible());
        EXPECT_EQ(conf_text::kSaving, main->StatusLabel()->text().toStdString());
        const pid_t writerPid = writer.WaitUntilStarted();
        ASSERT_GT(writerPid, 0);

        bool fired = false;
        QTimer::singleShot(0, &dialog, [&fired] { fired = true; });
        EXPECT_TRUE(QTest::qWaitFor([&fired] { return fired; }, 30000));
        PaintCounter paints(main);
        main->update();
        EXPECT_TRUE(QTest::qWaitFor([&paints] { return paints.count > 0; }, 30000));
        EXPECT_TRUE(StillRuns(writerPid));
        EXPECT_TRUE(messenger.shown.empty());

        QTest::mouseClick(main->SaveButton(), Qt::LeftButton);
        dialog.Tabs()->setCurrentIndex(1);
        MailParamPage* mail = dialog.MailPage();
        EXPECT_TRUE(mail->Field(MailPageModel::Server)->isEnabled());
        EXPECT_FALSE(mail->StatusLabel()->isVisible());
        dialog.Tabs()->setCurrentIndex(0);
        EXPECT_FALSE(main->SaveButton()->isEnabled());
        EXPECT_TRUE(messenger.shown.empty());

        writer.Open();
        ASSERT_TRUE(QTest::qWaitFor([&messenger] { return !messenger.shown.empty(); }, 30000));
        ASSERT_EQ(1u, messenger.shown.size());
        EXPECT_EQ(c.kind, messenger.shown[0].kind);
        EXPECT_EQ(c.text, messenger.shown[0].text);
        EXPECT_EQ(c.saveEnabledAfter, main->SaveButton()->isEnabled());
        EXPECT_TRUE(port->isEnabled());
        EXPECT_EQ("4000", Text(port));
        EXPECT_FALSE(main->StatusLabel()->isVisible());
        EXPECT_FALSE(dialog.SaverBusy());
        EXPECT_EQ(1, writer.Runs());
        EXPECT_EQ(std::vector<std::string>{"port:4000"}, writer.Pairs());
    }
}

// A runner that throws (no memory for the command) started no writer: the page comes back usable and
// says so, instead of staying greyed for good.
TEST(ConfMainDlgTest, ARunnerThatThrowsGivesThePageBack) {
    DebugGateway gateway;
    std::string output;
    ASSERT_TRUE(gateway.Start(&output)) << output;
    RecordingMessenger messenger;
    const XmlgenRunner throwing = [](const std::vector<std::string>&) -> XmlgenOutcome {
        throw std::bad_alloc();
    };
    ConfMainDlg dialog(PageContext{gateway.Address(), &messenger, throwing});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(WaitUntilRead(dialog));
    MainParamPage* main = dialog.MainPage();
    SavePort(main, "4000");

    ASSERT_TRUE(QTest::qWaitFor([&messenger] { return !messenger.shown.empty(); }, 30000));
    EXPECT_EQ(PageMessage::Kind::Error, messenger.shown[0].kind);
    EXPECT_EQ(0u, messenger.shown[0].text.rfind(conf_text::kStartFailed, 0)) << messenger.shown[0].text;
    EXPECT_TRUE(main->SaveButton()->isEnabled());
    EXPECT_TRUE(main->Field(MainPageModel::Port)->isEnabled());
    EXPECT_FALSE(main->StatusLabel()->isVisible());
}

// The window closed while the writer runs: the writer is neither stopped nor left behind as a zombie;
// the program waits for it (FinishSaves) before it ends.
TEST(ConfMainDlgTest, ClosingTheWindowWhileTheWriterRunsLetsTheWriterFinish) {
    DebugGateway gateway;
    std::string output;
    ASSERT_TRUE(gateway.Start(&output)) << output;
    SlowWriter writer("", 0);
    RecordingMessenger messenger;
    ConfMainDlg dialog(PageContext{gateway.Address(), &messenger, writer.Runner()});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(WaitUntilRead(dialog));
    SavePort(dialog.MainPage(), "4000");
    const pid_t writerPid = writer.WaitUntilStarted();
    ASSERT_GT(writerPid, 0);

    dialog.close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(StillRuns(writerPid));
    EXPECT_TRUE(dialog.SaverBusy());

    std::thread opener([&writer] { writer.Open(); });
    dialog.FinishSaves();
    // Ended and reaped: no process, not even a zombie, has that id any more.
    const bool stillThere = StillRuns(writerPid);
    const int error = errno;
    opener.join();
    EXPECT_FALSE(stillThere);
    EXPECT_EQ(ESRCH, error);
    EXPECT_FALSE(dialog.SaverBusy());
}

}  // namespace
