// The control program's window on the offscreen platform, over a scripted service manager and a
// stand-in client library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>

#include "clientconn/GtwConn.h"
#include "control/CtrlMainDlg.h"
#include "control/CtrlTexts.h"
#include "control/tests/CtrlFakes.h"
#include "control/tests/CtrlWidgets.h"
#include "platform/scm/ScmCodes.h"
#include "tests/support/TestProcess.h"

namespace {

// Runs the application's event loop until something ends it; 7 when nothing did within 20 s.
int RunEventLoop() {
    // The guard lives on the stack and is destroyed on return, so its timeout cannot end a later
    // loop.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(20000);
    return QApplication::exec();
}

class CtrlMainDlgTest : public ::testing::Test {
  protected:
    // Runs the event loop until the controller's work has ended and its results are shown.
    bool WaitUntilIdle() {
        // qWaitFor keeps processing events while it polls, so the worker's completions are
        // delivered and shown. It gives false after 10 s.
        return QTest::qWaitFor([this] { return !controller_.IsReading() && !controller_.IsServiceBusy(); },
                               10000);
    }

    CtrlMainDlgTest() : gateway_(InstallFakeGateway()), controller_(service_, "127.0.0.1") {
        gateway_.params = TypicalParams();
        service_.states = {scm::SERVICE_RUNNING};
    }
    ~CtrlMainDlgTest() override { GtwLib::Load(); }

    // The declaration order sets the order of construction: controller_ refers to service_, which
    // is built before it.
    FakeGateway& gateway_;
    ScriptedService service_;
    CtrlController controller_;
};

TEST_F(CtrlMainDlgTest, WithoutATrayTheWindowStartsShownWithTheStatusAsATable) {
    CtrlMainDlg dialog(controller_, false);
    dialog.Start();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(nullptr, dialog.Tray());
    EXPECT_EQ("Üzenetküldő kiszolgáló vezérlő program", dialog.windowTitle().toStdString());
    // Before the first poll there is no state line.
    const std::vector<std::vector<std::string>> beforePoll = {
        {"Kommunikációs szerver adatai:"},
        {"", "Kiszolgáló gép:", "localhost"},
        {"", "SMS küldés:", "támogatott"},
        {"", "E-mail küldés:", "támogatott"},
        {"", "Sémadefiniciók helye:", "/opt/nolix/"},
        {"", "Kiszolgáló helye:", "/opt/nolix/"},
        {"", "Kiszolgáló verziója:", "1.0.0.0"},
        {"", "Port:", "39422"},
    };
    EXPECT_EQ(beforePoll, ShownInfoRows(dialog.InfoPanel()));
    dialog.OnTimer();
    auto afterPoll = beforePoll;
    afterPoll.push_back({"", "Kiszolgáló állapota:", "kiszolgáló fut"});
    // The state line is there at once, before the gateway has been read again.
    EXPECT_EQ(afterPoll, ShownInfoRows(dialog.InfoPanel()));
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(afterPoll, ShownInfoRows(dialog.InfoPanel()));
}

// Running enables stop and restart and disables start. After the service stops and SMS support is
// switched off, start and the GSM command become enabled.
TEST_F(CtrlMainDlgTest, TheMenuHoldsEveryCommandWithThePolledStates) {
    CtrlMainDlg dialog(controller_, false);
    dialog.Start();
    dialog.OnTimer();
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(
        (std::vector<std::string>{"[x] Kontrol program megnyitás", "-", "[ ] Szerver indítás",
                                  "[x] Szerver leállítás", "[x] Szerver újraindítás", "-",
                                  "[ ] GSM eszköz csatlakoztatása", "-", "[x] Kilépés a kontrol programból"}),
        ShownMenu(dialog.TrayMenu()));
    // The fields change only between commands, as ScriptedService requires.
    service_.states = {scm::SERVICE_STOPPED};
    gateway_.params["sms_support"] = "0";
    dialog.OnTimer();
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(
        (std::vector<std::string>{"[x] Kontrol program megnyitás", "-", "[x] Szerver indítás",
                                  "[ ] Szerver leállítás", "[ ] Szerver újraindítás", "-",
                                  "[x] GSM eszköz csatlakoztatása", "-", "[x] Kilépés a kontrol programból"}),
        ShownMenu(dialog.TrayMenu()));
}

TEST_F(CtrlMainDlgTest, RightClickAndTheMenuKeyOpenTheMenuAndItsCommandsRun) {
    CtrlMainDlg dialog(controller_, false);
    dialog.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The menu is hidden after each check, so the keyboard case cannot pass on the menu that the
    // mouse opened.
    for (auto reason : {QContextMenuEvent::Mouse, QContextMenuEvent::Keyboard}) {
        QContextMenuEvent event(reason, QPoint(10, 10), dialog.mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(&dialog, &event);
        EXPECT_TRUE(dialog.TrayMenu().isVisible()) << reason;
        dialog.TrayMenu().hide();
    }
    ASSERT_TRUE(WaitUntilIdle());
    service_.states = {scm::SERVICE_STOPPED};
    gateway_.params["sms_support"] = "0";
    dialog.OnTimer();
    ASSERT_TRUE(WaitUntilIdle());
    // Start is enabled only because the poll above saw the service stopped.
    dialog.Action(ids::MenuStart)->trigger();
    ASSERT_TRUE(WaitUntilIdle());
    const std::vector<std::string> calls = service_.Calls();
    // A start may be followed by status queries, so it is looked for among the last three calls
    // rather than only at the end.
    EXPECT_NE(calls.end(), std::find(calls.end() - 3, calls.end(), "start"));
    dialog.Action(ids::MenuConnectGsm)->trigger();
    ASSERT_TRUE(WaitUntilIdle());
    // Exactly one command: neither the polls nor the start sent anything to the gateway.
    EXPECT_EQ((std::vector<std::string>{"connect-gsm"}), gateway_.commands);
}

TEST_F(CtrlMainDlgTest, WithoutATrayNothingHidesTheWindowAndClosingEndsIt) {
    CtrlMainDlg dialog(controller_, false);
    dialog.Start();
    // Neither key, nor hiding to the tray, nor minimising may hide the window when there is no
    // tray.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Return);
    dialog.HideToTray();
    EXPECT_TRUE(dialog.isVisible());
    dialog.showMinimized();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible());
    // Closing ends the program: the event loop returns.
    QTimer::singleShot(0, &dialog, [&dialog] { EXPECT_TRUE(dialog.close()); });
    EXPECT_EQ(0, RunEventLoop());
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(CtrlMainDlgTest, WithATrayTheWindowMovesBetweenTrayAndScreen) {
    // In tray mode the window starts hidden and only the icon shows.
    CtrlMainDlg dialog(controller_, true);
    dialog.Start();
    ASSERT_NE(nullptr, dialog.Tray());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.Tray()->isVisible());
    EXPECT_EQ(&dialog.TrayMenu(), dialog.Tray()->contextMenu());
    EXPECT_EQ("GSM eszköz csatlakoztatása\nCsatlakoztatás", dialog.Tray()->toolTip().toStdString());
    // The poll replaces the tooltip with the state's tip.
    dialog.OnTimer();
    EXPECT_EQ(LoadText(ids::TipRunning), dialog.Tray()->toolTip().toStdString());

    // A left click opens the window and takes the icon away.
    dialog.Tray()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.Tray()->isVisible());
    // The close box puts it back into the tray, with the GSM command's tip until the next poll.
    EXPECT_FALSE(dialog.close());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.Tray()->isVisible());
    EXPECT_EQ("GSM eszköz csatlakoztatása\nCsatlakoztatás", dialog.Tray()->toolTip().toStdString());
    // The open command shows the window and keeps the icon.
    dialog.Action(ids::MenuOpen)->trigger();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.Tray()->isVisible());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    // The exit command ends the program.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.Action(ids::MenuExit)->trigger(); });
    EXPECT_EQ(0, RunEventLoop());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.Tray()->isVisible());
}

TEST_F(CtrlMainDlgTest, TheWindowAndTheMenuCanBeGrabbed) {
    CtrlMainDlg dialog(controller_, false);
    dialog.Start();
    dialog.OnTimer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    test_support::TempDir dir;
    EXPECT_TRUE(SaveGrab(dialog, dir.File("window.png")));
    // The menu is shown first, because a hidden widget would grab nothing useful.
    dialog.ShowTrayMenu(dialog.mapToGlobal(QPoint(20, 20)));
    EXPECT_TRUE(SaveGrab(dialog.TrayMenu(), dir.File("menu.png")));
    // The whole status text fits into the window.
    EXPECT_LE(dialog.InfoPanel().sizeHint().width(), dialog.width());
    EXPECT_LE(dialog.InfoPanel().sizeHint().height(), dialog.height());
}

}  // namespace

namespace {

TEST_F(CtrlMainDlgTest, AMessageBoxCarriesTheWindowsTitleAndAWarningIcon) {
    service_.states = {scm::SERVICE_STOPPED};
    // The one entry repeats, so every start fails with it.
    service_.startErrors = {scm::ERROR_SERVICE_DOES_NOT_EXIST};
    CtrlMainDlg dialog(controller_, false);
    dialog.Start();
    ASSERT_TRUE(WaitUntilIdle());
    ASSERT_TRUE(dialog.Action(ids::MenuStart)->isEnabled());
    struct Shown {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    } shown;
    // The box is modal and may run its own loop. A repeating 10 ms timer finds it through
    // activeModalWidget, copies what it shows, and accepts it so the test can go on.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = {box->windowTitle(), box->text(), box->icon()};
            box->accept();
        }
    });
    closer.start(10);
    dialog.Action(ids::MenuStart)->trigger();
    // The text is set only once a box has been seen, so an empty text means none has been found
    // yet.
    ASSERT_TRUE(QTest::qWaitFor([&shown] { return !shown.text.isEmpty(); }, 10000));
    EXPECT_EQ(dialog.windowTitle(), shown.title);
    EXPECT_EQ(QMessageBox::Warning, shown.icon);
    EXPECT_EQ("Szerver indítás: A szolgáltatás nincs telepítve. (1060)", shown.text.toStdString());
}

TEST_F(CtrlMainDlgTest, ABoxWhileTheWindowIsInTheTrayIsCentredOnTheScreen) {
    service_.states = {scm::SERVICE_STOPPED};
    service_.startErrors = {scm::ERROR_SERVICE_DOES_NOT_EXIST};
    // With a tray the window starts hidden, so the box has no shown window to centre on.
    CtrlMainDlg dialog(controller_, true);
    dialog.Start();
    ASSERT_TRUE(WaitUntilIdle());
    ASSERT_FALSE(dialog.isVisible());
    QRect shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->frameGeometry();
            box->accept();
        }
    });
    closer.start(10);
    dialog.Action(ids::MenuStart)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&shown] { return shown.isValid(); }, 10000));
    const QRect screen = dialog.screen()->availableGeometry();
    // Up to 4 pixels of distance between the centres are allowed for rounding.
    EXPECT_LE((shown.center() - screen.center()).manhattanLength(), 4)
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
}

TEST_F(CtrlMainDlgTest, LongValuesAreShortenedAndTheWindowStaysOnTheScreen) {
    // A fresh window for each length. The path is exactly `length` characters: for 199 it is "/",
    // 197 'p's and "/".
    for (size_t length : {199u, 5000u}) {
        SCOPED_TRACE(length);
        const std::string path = "/" + std::string(length - 2, 'p') + "/";
        gateway_.params["gtw_location"] = path;
        CtrlMainDlg dialog(controller_, false);
        // Placed away from the corner so the check shows that the window is kept inside the
        // screen, whatever the value's width.
        dialog.move(100, 100);
        dialog.Start();
        ASSERT_TRUE(WaitUntilIdle());
        const QRect screen = dialog.screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(dialog.frameGeometry())) << dialog.frameGeometry().width();
        // Shortened in the middle; the whole value is in its tooltip.
        const QLabel* value = nullptr;
        // The full path appears only in the value label's tooltip, which is how that label is
        // found.
        for (const QLabel* label : dialog.InfoPanel().findChildren<QLabel*>()) {
            if (label->toolTip().toStdString() == path)
                value = label;
        }
        ASSERT_NE(nullptr, value);
        const QString shownText = value->text();
        EXPECT_LT(shownText.size(), static_cast<qsizetype>(length));
        EXPECT_TRUE(shownText.startsWith("/ppp") && shownText.endsWith("ppp/")) << shownText.toStdString();
        EXPECT_TRUE(shownText.contains(QChar(0x2026)));
    }
}

// In tray mode the window starts hidden; both ways of opening it are tried in turn.
TEST_F(CtrlMainDlgTest, OpeningTheWindowReadsTheGatewayAgain) {
    CtrlMainDlg dialog(controller_, true);
    dialog.Start();
    ASSERT_TRUE(WaitUntilIdle());
    const struct {
        const char* name;
        std::function<void()> open;
        const char* port;
    } ways[] = {
        {"tray click", [&dialog] { dialog.Tray()->activated(QSystemTrayIcon::Trigger); }, "40001"},
        {"open command", [&dialog] { dialog.Action(ids::MenuOpen)->trigger(); }, "40002"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Hidden first, so each way really opens the window.
        dialog.HideToTray();
        // A different port for each way, so the row can show it only if the gateway was read
        // again.
        gateway_.params["gtw_port"] = way.port;
        way.open();
        ASSERT_TRUE(WaitUntilIdle());
        const auto rows = ShownInfoRows(dialog.InfoPanel());
        EXPECT_NE(rows.end(),
                  std::find(rows.begin(), rows.end(), std::vector<std::string>{"", "Port:", way.port}));
    }
}

// A gateway that takes connections and never answers: the real client library waits for its answer
// for many seconds. The window is shown, takes input and runs commands meanwhile, and says that a read
// is under way.
TEST(CtrlSilentGateway, TheWindowIsShownAndAnswersWhileTheGatewayIsSilent) {
    // The real library is loaded here, and the listener exists before the controller is handed its
    // address.
    SilentGateway gateway;
    ScriptedService service;
    service.states = {scm::SERVICE_STOPPED};
    CtrlController controller(service, gateway.Address());
    auto idle = [&controller] { return !controller.IsReading() && !controller.IsServiceBusy(); };
    {
        CtrlMainDlg dialog(controller, false);
        const auto begin = std::chrono::steady_clock::now();
        dialog.Start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 5000));
        // Far below the library's answer wait.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
        EXPECT_TRUE(controller.IsReading());
        EXPECT_EQ("Adatok olvasása a kiszolgálótól…", dialog.ProgressLine().text().toStdString());

        // Input works: the menu key opens the menu, and a start runs to its end.
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(10, 10),
                                  dialog.mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(&dialog, &menuKey);
        EXPECT_TRUE(dialog.TrayMenu().isVisible());
        dialog.TrayMenu().hide();
        // The poll sees the service stopped, which enables start.
        dialog.OnTimer();
        ASSERT_TRUE(dialog.Action(ids::MenuStart)->isEnabled());
        dialog.Action(ids::MenuStart)->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&controller] { return !controller.IsServiceBusy(); }, 5000));
        // The start ends while the read still waits: service work does not queue behind the
        // gateway read.
        EXPECT_EQ(CtrlIcon::Running, controller.CurrentIcon());
        EXPECT_TRUE(controller.IsReading());

        // The gateway goes away: the read ends, and the window says nothing is under way.
        gateway.GoAway();
        EXPECT_TRUE(QTest::qWaitFor(idle, 60000));
        EXPECT_EQ("", dialog.ProgressLine().text().toStdString());
    }
}

}  // namespace
