// The control program's window on the offscreen platform, over a scripted service manager and a
// stand-in client library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "clientconn/GtwConn.h"
#include "control/CtrlMainDlg.h"
#include "control/CtrlTexts.h"
#include "control/tests/CtrlFakes.h"
#include "control/tests/CtrlWidgets.h"
#include "tests/support/TestProcess.h"

namespace {

// Runs the application's event loop until something ends it; 7 when nothing did within 20 s.
int RunEventLoop() {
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
        return QTest::qWaitFor([this] { return !controller_.IsReading() && !controller_.IsServiceBusy(); },
                               10000);
    }

    CtrlMainDlgTest() : gateway_(InstallFakeGateway()), controller_(service_, "127.0.0.1") {
        gateway_.params = TypicalParams();
        service_.states = {scm::SERVICE_RUNNING};
    }
    ~CtrlMainDlgTest() override { GtwLib::Load(); }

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
    dialog.Action(ids::MenuStart)->trigger();
    ASSERT_TRUE(WaitUntilIdle());
    const std::vector<std::string> calls = service_.Calls();
    EXPECT_NE(calls.end(), std::find(calls.end() - 3, calls.end(), "start"));
    dialog.Action(ids::MenuConnectGsm)->trigger();
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ((std::vector<std::string>{"connect-gsm"}), gateway_.commands);
}

TEST_F(CtrlMainDlgTest, WithoutATrayNothingHidesTheWindowAndClosingEndsIt) {
    CtrlMainDlg dialog(controller_, false);
    dialog.Start();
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
    CtrlMainDlg dialog(controller_, true);
    dialog.Start();
    ASSERT_NE(nullptr, dialog.Tray());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.Tray()->isVisible());
    EXPECT_EQ(&dialog.TrayMenu(), dialog.Tray()->contextMenu());
    EXPECT_EQ("GSM eszköz csatlakoztatása\nCsatlakoztatás", dialog.Tray()->toolTip().toStdString());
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
    dialog.ShowTrayMenu(dialog.mapToGlobal(QPoint(20, 20)));
    EXPECT_TRUE(SaveGrab(dialog.TrayMenu(), dir.File("menu.png")));
    // The whole status text fits into the window.
    EXPECT_LE(dialog.InfoPanel().sizeHint().width(), dialog.width());
    EXPECT_LE(dialog.InfoPanel().sizeHint().height(), dialog.height());
}

}  // namespace
