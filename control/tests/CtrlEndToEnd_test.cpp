// The control program against the real gateway: nolix in a temporary program directory, registered
// with a temporary service manager root, with libGammu's dummy phone and a mail relay setting.
//
// With $NOLIX_CTRL_PICTURES set, the window and its menu are saved there as ctrl-window.png and
// ctrl-menu.png (the pictures in docs/ are made this way).
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "control/CtrlController.h"
#include "control/CtrlMainDlg.h"
#include "control/CtrlTexts.h"
#include "control/tests/CtrlWidgets.h"
#include "gateway/tests/ShellTestSupport.h"
#include "platform/scm/ScmManager.h"
#include "platform/tests/ScmTestSupport.h"
#include "tests/support/LoopbackSocket.h"

namespace {

using shell_test::ProgramDirectory;
using shell_test::RunProgram;

class CtrlEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(dir_.Path() + "phone");
        shell_test::WriteWholeFile(
            dir_.Path() + "gammurc",
            "[gammu]\nmodel = dummy\nconnection = none\ndevice = " + dir_.Path() + "phone/\n");
        port_ = std::to_string(test_support::FreeLoopbackPort());
        ASSERT_EQ("", RunProgram(dir_.Program(), {"-xmlgen", "xpath:" + dir_.Path(), "port:" + port_,
                                                  "smhost:127.0.0.1", "smport:2525", "gsm:dummy"})
                          .output);
        ASSERT_NE(std::string::npos, RunProgram(dir_.Program(), {"-install"}).output.find("installed"));
        ASSERT_EQ(0u, scm::ServiceManager::Open(scm::ManagerAccess::Read, manager_));
        ASSERT_EQ(0u, manager_.OpenService("nolix", service_));
    }

    void TearDown() override {
        scm::ServiceStatus status{};
        // A service left running by a failed test is stopped; a deleted one has nothing to wait for.
        if (service_.Control(scm::SERVICE_CONTROL_STOP, status) == 0)
            scm_test::WaitForServiceState(service_, scm::SERVICE_STOPPED);
    }

    scm_test::ScopedScmRoot root_;
    ProgramDirectory dir_;
    std::string port_;
    scm::ServiceManager manager_;
    scm::ServiceHandle service_;
    ScmNolixService nolixService_;
};

TEST_F(CtrlEndToEndTest, StartsPollsReadsStopsRestartsAndLosesTheService) {
    CtrlController controller(nolixService_, "127.0.0.1:" + port_);
    controller.OnTimer();
    EXPECT_EQ(CtrlIcon::Stopped, controller.CurrentIcon());

    controller.OnStartServer();
    ASSERT_EQ(scm::SERVICE_RUNNING, scm_test::WaitForServiceState(service_, scm::SERVICE_RUNNING).back());
    controller.OnTimer();
    EXPECT_EQ(CtrlIcon::Running, controller.CurrentIcon());
    const std::string info = controller.InfoText();
    for (const std::string& line : std::vector<std::string>{
             "\tKiszolgáló gép:\t\tlocalhost\n",
             "\tSMS küldés:\t\ttámogatott\n",
             "\tE-mail küldés:\t\ttámogatott\n",
             "\tSémadefiniciók helye:\t" + dir_.Path() + "\n",
             "\tKiszolgáló helye:\t" + dir_.Path() + "\n",
             "\tKiszolgáló verziója:\t1.0.0.0\n",
             "\tPort:\t\t\t" + port_ + "\n",
             "\tKiszolgáló állapota:\tkiszolgáló fut\n",
         }) {
        EXPECT_NE(std::string::npos, info.find(line)) << line << "\nin\n" << info;
    }
    EXPECT_FALSE(controller.IsEnabled(ids::MenuConnectGsm));

    controller.OnConnectGsm();
    EXPECT_TRUE(controller.TakeMessages().empty());

    if (const char* pictures = std::getenv("NOLIX_CTRL_PICTURES")) {
        CtrlMainDlg dialog(controller, false);
        dialog.Start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        ASSERT_TRUE(QTest::qWaitFor([&controller] { return !controller.IsReading(); }, 60000));
        EXPECT_TRUE(SaveGrab(dialog, std::string(pictures) + "/ctrl-window.png"));
        dialog.ShowTrayMenu(dialog.mapToGlobal(QPoint(20, 20)));
        EXPECT_TRUE(SaveGrab(dialog.TrayMenu(), std::string(pictures) + "/ctrl-menu.png"));
        dialog.TrayMenu().hide();
    }

    controller.OnStopServer();
    ASSERT_EQ(scm::SERVICE_STOPPED, scm_test::WaitForServiceState(service_, scm::SERVICE_STOPPED).back());
    controller.OnTimer();
    EXPECT_EQ(CtrlIcon::Stopped, controller.CurrentIcon());
    EXPECT_NE(std::string::npos, controller.InfoText().find("\tKiszolgáló állapota:\tkiszolgáló áll\n"));
    // Nothing of the stopped gateway stays on show.
    for (const char* line : {"\tSMS küldés:\t\tismeretlen\n", "\tKiszolgáló verziója:\tismeretlen\n",
                             "\tPort:\t\t\tismeretlen\n"})
        EXPECT_NE(std::string::npos, controller.InfoText().find(line)) << line << "\nin\n"
                                                                       << controller.InfoText();

    // Restart of a stopped service starts it; restart of a running one stops it first.
    for (int round = 0; round < 2; ++round) {
        controller.OnRestartServer();
        const std::vector<std::string> messages = controller.TakeMessages();
        EXPECT_TRUE(messages.empty()) << round << ": " << messages.front() << "\n" << dir_.Log();
        ASSERT_EQ(scm::SERVICE_RUNNING, scm_test::WaitForServiceState(service_, scm::SERVICE_RUNNING).back());
        controller.OnTimer();
        EXPECT_EQ(CtrlIcon::Running, controller.CurrentIcon());
    }

    // Deleted while it runs: the record goes when the service ends.
    ASSERT_EQ(0u, service_.Delete());
    controller.OnStopServer();
    EXPECT_TRUE(controller.TakeMessages().empty());
    ASSERT_EQ(0u, scm_test::WaitForServiceState(service_, 0).back());
    controller.OnTimer();
    EXPECT_EQ(CtrlIcon::NotAvailable, controller.CurrentIcon());
    EXPECT_EQ(LoadText(ids::TipNotAvailable), controller.Tip());
    EXPECT_NE(std::string::npos, controller.InfoText().find("\tE-mail küldés:\t\tismeretlen\n"))
        << controller.InfoText();
    controller.OnStartServer();
    ASSERT_EQ(1u, controller.TakeMessages().size());
}

TEST_F(CtrlEndToEndTest, AStartThatFailsInTheGatewaySaysSoWithItsExitCodeAndLog) {
    // Another program holds the gateway's port (bound, not taking connections, so that reading the
    // gateway fails at once): the gateway starts, cannot bind it, and stops.
    uint16_t port = 0;
    const platform::SocketHandle holder = test_support::BindLoopback(SOCK_STREAM, 0, port);
    ASSERT_EQ("",
              RunProgram(dir_.Program(), {"-xmlgen", "xpath:" + dir_.Path(), "port:" + std::to_string(port)})
                  .output);
    CtrlController controller(nolixService_, "127.0.0.1:" + std::to_string(port));
    controller.OnTimer();
    controller.OnStartServer();
    const std::vector<std::string> messages = controller.TakeMessages();
    ASSERT_EQ(1u, messages.size()) << dir_.Log();
    EXPECT_EQ(0u, messages[0].find("Szerver indítás: a kiszolgáló elindult, de leállt: ")) << messages[0];
    EXPECT_NE(std::string::npos, messages[0].find("(1066)\nA kiszolgáló hibakódja: ")) << messages[0];
    EXPECT_NE(std::string::npos,
              messages[0].find("\nRészletek a kiszolgáló naplójában: " + dir_.Path() + "nolix.log"))
        << messages[0];
    EXPECT_EQ(CtrlIcon::Stopped, controller.CurrentIcon());
}

}  // namespace
