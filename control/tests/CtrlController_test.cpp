// The control program's decisions, with a scripted service manager and a stand-in client library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <string>

#include "clientconn/GtwConn.h"
#include "control/CtrlController.h"
#include "control/CtrlTexts.h"
#include "control/tests/CtrlFakes.h"
#include "platform/scm/ScmCodes.h"
#include "tests/support/TestProcess.h"

namespace {

using scm::SERVICE_RUNNING;
using scm::SERVICE_START_PENDING;
using scm::SERVICE_STOP_PENDING;
using scm::SERVICE_STOPPED;

class CtrlControllerTest : public ::testing::Test {
  protected:
    CtrlControllerTest() : gateway_(InstallFakeGateway()), controller_(service_, "127.0.0.1") {
        // Pauses are recorded instead of slept, so the waits in starts and restarts cost no time
        // and their steps can be counted and summed.
        controller_.SetPause([this](std::chrono::milliseconds step) { pauses_.push_back(step); });
    }
    ~CtrlControllerTest() override { GtwLib::Load(); }

    // Start, stop and restart as the menu shows them: {start, stop, restart}.
    std::vector<bool> ServiceMenu() const {
        return {controller_.IsEnabled(ids::MenuStart), controller_.IsEnabled(ids::MenuStop),
                controller_.IsEnabled(ids::MenuRestart)};
    }
    bool HasLine(const std::string& line) const {
        return controller_.InfoText().find(line) != std::string::npos;
    }

    FakeGateway& gateway_;
    ScriptedService service_;
    CtrlController controller_;
    std::vector<std::chrono::milliseconds> pauses_;
};

// Each case uses a fresh controller whose first poll finds the service running, so the expected
// menu shows how the case's outcome changes that state. A failed query other than not-installed
// (EACCES here) leaves start, stop and restart as the running poll set them. A missing service
// turns all three off.
TEST_F(CtrlControllerTest, EachPollOutcomeSetsIconTipAndMenu) {
    const struct {
        const char* name;
        uint32_t queryError;
        uint32_t state;
        CtrlIcon icon;
        int tip;
        std::vector<bool> menu;  // start, stop, restart; after a poll that found the service running
    } cases[] = {
        {"no manager", EACCES, 0, CtrlIcon::NotAvailable, ids::TipNotAvailable, {false, true, true}},
        // Nothing to stop when the service is not installed.
        {"not installed",
         scm::ERROR_SERVICE_DOES_NOT_EXIST,
         0,
         CtrlIcon::NotAvailable,
         ids::TipNotAvailable,
         {false, false, false}},
        {"stopped", 0, SERVICE_STOPPED, CtrlIcon::Stopped, ids::TipStopped, {true, false, false}},
        {"start pending", 0, SERVICE_START_PENDING, CtrlIcon::Stopped, ids::TipStopped, {true, false, false}},
        {"stop pending", 0, SERVICE_STOP_PENDING, CtrlIcon::Stopped, ids::TipStopped, {true, false, false}},
        {"running", 0, SERVICE_RUNNING, CtrlIcon::Running, ids::TipRunning, {false, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedService service;
        CtrlController controller(service, "127.0.0.1");
        service.states = {SERVICE_RUNNING};
        controller.OnTimer();
        service.queryError = c.queryError;
        service.states = {c.state};
        controller.OnTimer();
        // Both pending states count as stopped: they give the stopped icon and tip, with only
        // start enabled.
        EXPECT_EQ(c.icon, controller.CurrentIcon());
        EXPECT_EQ(LoadText(c.tip), controller.Tip());
        EXPECT_EQ(c.menu, (std::vector<bool>{controller.IsEnabled(ids::MenuStart),
                                             controller.IsEnabled(ids::MenuStop),
                                             controller.IsEnabled(ids::MenuRestart)}));
    }
}

// The state line is absent until a poll has read the service, because RefreshInfo alone reads only
// the gateway's values.
TEST_F(CtrlControllerTest, TheStateLineAppearsWithTheFirstPollAndFollowsTheState) {
    gateway_.params = TypicalParams();
    controller_.RefreshInfo();
    EXPECT_FALSE(HasLine("Kiszolgáló állapota"));
    const struct {
        uint32_t queryError;
        uint32_t state;
        const char* line;
    } polls[] = {
        {0, SERVICE_STOPPED, "\tKiszolgáló állapota:\tkiszolgáló áll\n"},
        {0, SERVICE_RUNNING, "\tKiszolgáló állapota:\tkiszolgáló fut\n"},
        {scm::ERROR_SERVICE_DOES_NOT_EXIST, 0, "\tKiszolgáló állapota:\tszolgáltatás nem elérhető\n"},
    };
    // The polls run in sequence on one controller, so each state line replaces the one before. The
    // third poll's query error gives the not-available state.
    for (const auto& poll : polls) {
        service_.queryError = poll.queryError;
        service_.states = {poll.state};
        controller_.OnTimer();
        EXPECT_TRUE(HasLine(poll.line)) << controller_.InfoText();
    }
}

// One poll that finds the service running both reads the gateway and adds the state line. The
// expected text fixes the order of all nine lines, the heading first and the state last.
TEST_F(CtrlControllerTest, TheStatusTextShowsEverySettingInOrder) {
    gateway_.params = TypicalParams();
    service_.states = {SERVICE_RUNNING};
    controller_.OnTimer();
    EXPECT_EQ(
        "Kommunikációs szerver adatai:\n"
        "\tKiszolgáló gép:\t\tlocalhost\n"
        "\tSMS küldés:\t\ttámogatott\n"
        "\tE-mail küldés:\t\ttámogatott\n"
        "\tSémadefiniciók helye:\t/opt/nolix/\n"
        "\tKiszolgáló helye:\t/opt/nolix/\n"
        "\tKiszolgáló verziója:\t1.0.0.0\n"
        "\tPort:\t\t\t39422\n"
        "\tKiszolgáló állapota:\tkiszolgáló fut\n",
        controller_.InfoText());
}

// sms_support decides both the SMS line and whether connect-gsm is offered. Only "1" reads as
// supported, while "0" and "" both give the not-supported text and enable the command.
// mail_support has no effect on the command.
TEST_F(CtrlControllerTest, SupportLinesAndTheGsmCommandFollowTheFlags) {
    const struct {
        const char* sms;
        const char* mail;
        const char* smsLine;
        const char* mailLine;
        bool gsmEnabled;
    } cases[] = {
        {"1", "1", "\tSMS küldés:\t\ttámogatott\n", "\tE-mail küldés:\t\ttámogatott\n", false},
        {"0", "0", "\tSMS küldés:\t\tnem támogatott\n", "\tE-mail küldés:\t\tnem támogatott\n", true},
        {"", "", "\tSMS küldés:\t\tnem támogatott\n", "\tE-mail küldés:\t\tnem támogatott\n", true},
        {"0", "1", "\tSMS küldés:\t\tnem támogatott\n", "\tE-mail küldés:\t\ttámogatott\n", true},
        {"1", "0", "\tSMS küldés:\t\ttámogatott\n", "\tE-mail küldés:\t\tnem támogatott\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("sms '") + c.sms + "' mail '" + c.mail + "'");
        gateway_.params = TypicalParams();
        gateway_.params["sms_support"] = c.sms;
        gateway_.params["mail_support"] = c.mail;
        controller_.RefreshInfo();
        EXPECT_TRUE(HasLine(c.smsLine)) << controller_.InfoText();
        EXPECT_TRUE(HasLine(c.mailLine)) << controller_.InfoText();
        EXPECT_EQ(c.gsmEnabled, controller_.IsEnabled(ids::MenuConnectGsm));
    }
}

// The six lines of the gateway's values, each with the same shown value.
bool AllValuesRead(const std::string& info, const std::string& value) {
    for (const char* heading : {"\tSMS küldés:\t\t", "\tE-mail küldés:\t\t", "\tSémadefiniciók helye:\t",
                                "\tKiszolgáló helye:\t", "\tKiszolgáló verziója:\t", "\tPort:\t\t\t"}) {
        // Heading, value and '\n' are matched together, so the value must fill its whole cell
        // after every heading.
        if (info.find(heading + value + "\n") == std::string::npos)
            return false;
    }
    return true;
}

// Before any read, every value shows the Unknown text. A read that fails later, either at connect
// (11008) or with every key refused (connect 0 and no params), puts them all back to Unknown and
// adds no message.
TEST_F(CtrlControllerTest, ValuesNotReadAreUnknownWithoutAMessage) {
    // Nothing read yet.
    EXPECT_TRUE(AllValuesRead(controller_.InfoText(), "ismeretlen")) << controller_.InfoText();
    gateway_.params = TypicalParams();
    controller_.RefreshInfo();
    EXPECT_TRUE(HasLine("\tPort:\t\t\t39422\n"));
    EXPECT_FALSE(controller_.IsEnabled(ids::MenuConnectGsm));
    const struct {
        const char* name;
        int32_t connectResult;
    } failures[] = {
        {"the gateway went away", 11008},
        // As a client library without the query answers: no key is ever read.
        {"every key refused", 0},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        gateway_.params = TypicalParams();
        // Each round first reads successfully, so the failing read has values to forget.
        gateway_.connectResult = 0;
        controller_.RefreshInfo();
        ASSERT_TRUE(HasLine("\tSMS küldés:\t\ttámogatott\n"));
        gateway_.connectResult = failure.connectResult;
        gateway_.params.clear();
        controller_.RefreshInfo();
        EXPECT_TRUE(AllValuesRead(controller_.InfoText(), "ismeretlen")) << controller_.InfoText();
        // Whether the phone needs connecting is not known either.
        EXPECT_TRUE(controller_.IsEnabled(ids::MenuConnectGsm));
    }
    EXPECT_TRUE(controller_.TakeMessages().empty());
}

// A first poll finds the service running and reads the values. A second poll then finds it
// stopped, stopping or removed, and the values are cleared before the read that follows it. That
// read brings them back, because the fake gateway still answers.
TEST_F(CtrlControllerTest, ThePollThatFindsTheGatewayNoLongerRunningForgetsItsValues) {
    const struct {
        const char* name;
        uint32_t queryError;
        uint32_t state;
        const char* stateLine;
    } cases[] = {
        {"stopped", 0, SERVICE_STOPPED, "\tKiszolgáló állapota:\tkiszolgáló áll\n"},
        {"stopping", 0, SERVICE_STOP_PENDING, "\tKiszolgáló állapota:\tkiszolgáló áll\n"},
        {"removed", scm::ERROR_SERVICE_DOES_NOT_EXIST, 0,
         "\tKiszolgáló állapota:\tszolgáltatás nem elérhető\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_.params = TypicalParams();
        gateway_.onGetParam = nullptr;
        service_.queryError = 0;
        service_.states = {SERVICE_RUNNING};
        controller_.OnTimer();
        ASSERT_TRUE(HasLine("\tPort:\t\t\t39422\n"));
        // What the window shows while the read that follows the poll waits for the gateway.
        std::string duringRead;
        // Only the first key's call captures the text. It is taken at the start of the read that
        // follows the second poll, so it shows the cleared values together with the new state
        // line.
        gateway_.onGetParam = [this, &duringRead] {
            if (duringRead.empty())
                duringRead = controller_.InfoText();
        };
        service_.queryError = c.queryError;
        service_.states = {c.state};
        controller_.OnTimer();
        EXPECT_TRUE(AllValuesRead(duringRead, "ismeretlen")) << duringRead;
        EXPECT_NE(std::string::npos, duringRead.find(c.stateLine)) << duringRead;
        // A gateway run outside the service manager still answers: its values are back.
        EXPECT_TRUE(HasLine("\tPort:\t\t\t39422\n")) << controller_.InfoText();
        gateway_.onGetParam = nullptr;
    }
}

TEST_F(CtrlControllerTest, ARefusedKeyDoesNotHideTheSettingsAfterIt) {
    // A gateway without a phone refuses sms_support; mail, location, version and port still show.
    gateway_.params = TypicalParams();
    gateway_.params.erase("sms_support");
    controller_.RefreshInfo();
    // A refused sms_support reads as not supported and enables connect-gsm, the same as "0".
    EXPECT_TRUE(HasLine("\tSMS küldés:\t\tnem támogatott\n"));
    EXPECT_TRUE(HasLine("\tE-mail küldés:\t\ttámogatott\n")) << controller_.InfoText();
    EXPECT_TRUE(HasLine("\tKiszolgáló helye:\t/opt/nolix/\n"));
    EXPECT_TRUE(HasLine("\tKiszolgáló verziója:\t1.0.0.0\n"));
    EXPECT_TRUE(controller_.IsEnabled(ids::MenuConnectGsm));
    // Any other refused key is not known.
    gateway_.params.erase("gtw_version");
    controller_.RefreshInfo();
    EXPECT_TRUE(HasLine("\tKiszolgáló verziója:\tismeretlen\n")) << controller_.InfoText();
    EXPECT_TRUE(HasLine("\tPort:\t\t\t39422\n"));
}

// Loopback addresses of either family show as localhost, with or without a port. Any other host
// shows by its name, without the port.
TEST_F(CtrlControllerTest, TheHostLineNamesTheGatewayHost) {
    const struct {
        const char* gateway;
        const char* line;
    } cases[] = {
        {"127.0.0.1", "\tKiszolgáló gép:\t\tlocalhost\n"},
        {"127.0.0.1:40000", "\tKiszolgáló gép:\t\tlocalhost\n"},
        {"[::1]:40000", "\tKiszolgáló gép:\t\tlocalhost\n"},
        {"gw.example.org:40000", "\tKiszolgáló gép:\t\tgw.example.org\n"},
    };
    for (const auto& c : cases) {
        // One controller is built per address on the fixture's service. No params are set, because
        // only the host line is checked.
        CtrlController controller(service_, c.gateway);
        controller.RefreshInfo();
        EXPECT_NE(std::string::npos, controller.InfoText().find(c.line)) << c.gateway;
    }
}

// onGetParam calls RefreshInfo from inside the read, and the controller's guard makes that nested
// call return at once. The read therefore counts 7 calls, one probe and six keys. Once the hook is
// gone, the next RefreshInfo adds exactly 7 more, giving 14.
TEST_F(CtrlControllerTest, ARefreshStartedInsideARefreshDoesNothing) {
    gateway_.params = TypicalParams();
    controller_.RefreshInfo();  // connects
    gateway_.params["gtw_port"] = "40000";
    // The first RefreshInfo opened the connection, so the counted read reuses it and starts with a
    // probe.
    gateway_.getParamCalls = 0;
    gateway_.onGetParam = [this] { controller_.RefreshInfo(); };
    controller_.RefreshInfo();
    // The probe, then the six settings: once.
    EXPECT_EQ(7, gateway_.getParamCalls);
    EXPECT_TRUE(HasLine("\tPort:\t\t\t40000\n"));
    gateway_.onGetParam = nullptr;
    controller_.RefreshInfo();  // the guard was cleared
    EXPECT_EQ(14, gateway_.getParamCalls);
}

// Hiding puts the whole text of ids::MenuConnectGsm, both its lines, into the tip while the icon
// stays as it was. The next poll brings back the state's tip.
TEST_F(CtrlControllerTest, HidingSetsTheGsmTipUntilTheNextPoll) {
    service_.states = {SERVICE_RUNNING};
    controller_.OnTimer();
    controller_.OnHideToTray();
    EXPECT_EQ("GSM eszköz csatlakoztatása\nCsatlakoztatás", controller_.Tip());
    EXPECT_EQ(CtrlIcon::Running, controller_.CurrentIcon());
    controller_.OnTimer();
    EXPECT_EQ(LoadText(ids::TipRunning), controller_.Tip());
}

// The stop is followed by three queries, because afterStop reaches stopped on the third, with one
// kRestartPollStep pause between each pair of them. Then come the start, one query that finds it
// running, and the query of the poll at the command's end.
TEST_F(CtrlControllerTest, RestartOfARunningServiceWaitsForTheStopThenStarts) {
    service_.states = {SERVICE_RUNNING};
    service_.afterStop = {SERVICE_STOP_PENDING, SERVICE_STOP_PENDING, SERVICE_STOPPED};
    controller_.OnRestartServer();
    // The start is followed until it runs, then the command's end polls again.
    EXPECT_EQ((std::vector<std::string>{"stop", "query", "query", "query", "start", "query", "query"}),
              service_.calls);
    EXPECT_EQ(2u, pauses_.size());
    EXPECT_EQ(kRestartPollStep, pauses_.front());
    EXPECT_TRUE(controller_.TakeMessages().empty());
}

// A stop refused as not active skips the wait entirely. What follows is one query, the start, its
// check and the final poll, with no pause.
TEST_F(CtrlControllerTest, RestartOfAStoppedServiceJustStartsIt) {
    service_.stopError = scm::ERROR_SERVICE_NOT_ACTIVE;
    controller_.OnRestartServer();
    EXPECT_EQ((std::vector<std::string>{"stop", "query", "start", "query", "query"}), service_.calls);
    EXPECT_TRUE(pauses_.empty());
    EXPECT_TRUE(controller_.TakeMessages().empty());
}

// The query after the refused stop finds start pending, so nothing is waited for. The start is
// refused as already running and tried only once. Each refusal gives one message, prefixed by its
// own command's menu text.
TEST_F(CtrlControllerTest, ARestartWhoseStopIsRefusedDoesNotWaitAndSaysWhy) {
    service_.states = {SERVICE_START_PENDING};
    service_.stopError = scm::ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    service_.startErrors = {scm::ERROR_SERVICE_ALREADY_RUNNING};
    controller_.OnRestartServer();
    // The refused start is not tried again: the service does not read as stopped.
    EXPECT_EQ((std::vector<std::string>{"stop", "query", "start", "query", "query"}), service_.calls);
    EXPECT_TRUE(pauses_.empty());
    EXPECT_EQ(
        (std::vector<std::string>{"Szerver újraindítás: A szolgáltatás most nem fogad vezérlést. (1061)",
                                  "Szerver indítás: A szolgáltatás már fut. (1056)"}),
        controller_.TakeMessages());
}

// startErrors are used one per start: two already-running refusals, then success. The restart
// therefore tries start three times, with a pause before each retry, making two pauses and no
// message.
TEST_F(CtrlControllerTest, RestartStartsAgainWhileTheStoppedServiceIsStillEnding) {
    service_.states = {SERVICE_RUNNING};
    // Stopped by its own report, but its process still holds the service.
    service_.startErrors = {scm::ERROR_SERVICE_ALREADY_RUNNING, scm::ERROR_SERVICE_ALREADY_RUNNING, 0};
    controller_.OnRestartServer();
    EXPECT_EQ((std::vector<std::string>{"stop", "query", "start", "query", "start", "query", "start", "query",
                                        "query"}),
              service_.calls);
    EXPECT_EQ(2u, pauses_.size());
    EXPECT_TRUE(controller_.TakeMessages().empty());
}

// The stop is refused because the service is already stopping, but the restart still waits. There
// is one pause between the pending and the stopped query, then the start.
TEST_F(CtrlControllerTest, ARestartOfAServiceAlreadyStoppingWaitsForIt) {
    service_.states = {SERVICE_STOP_PENDING, SERVICE_STOPPED};
    service_.stopError = scm::ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    controller_.OnRestartServer();
    EXPECT_EQ((std::vector<std::string>{"stop", "query", "query", "start", "query", "query"}),
              service_.calls);
    EXPECT_EQ(1u, pauses_.size());
}

// The stop never completes, so the pauses add up to exactly kRestartWaitBound. Start is then tried
// once, is refused, and leaves one message.
TEST_F(CtrlControllerTest, TheRestartWaitEndsAtItsBound) {
    service_.states = {SERVICE_RUNNING};
    service_.afterStop = {SERVICE_STOP_PENDING};  // never stops
    service_.startErrors = {scm::ERROR_SERVICE_ALREADY_RUNNING};
    controller_.OnRestartServer();
    std::chrono::milliseconds waited{0};
    for (auto step : pauses_)
        waited += step;
    EXPECT_EQ(kRestartWaitBound, waited);
    EXPECT_EQ(1, std::count(service_.calls.begin(), service_.calls.end(), "start"));
    EXPECT_EQ(1u, controller_.TakeMessages().size());
}

// The pause hook sums the waits and throws once they pass twice the bound, so a restart that never
// gave up would fail the test instead of hanging. At the bound there is one start more than there
// are pauses: a bound of 20 steps gives 21 starts. Only one refusal is reported.
TEST_F(CtrlControllerTest, ARestartWhoseStartKeepsBeingRefusedEndsAtTheBoundWithOneMessage) {
    service_.states = {SERVICE_RUNNING};
    // Stopped by its report, but the manager keeps refusing the start as already running.
    service_.startErrors = {scm::ERROR_SERVICE_ALREADY_RUNNING};
    std::chrono::milliseconds waited{0};
    controller_.SetPause([&waited](std::chrono::milliseconds step) {
        waited += step;
        // A restart that tries for ever never comes back: stop it well past the bound.
        if (waited > 2 * kRestartWaitBound)
            throw std::runtime_error("the restart waited past its bound");
    });
    EXPECT_NO_THROW(controller_.OnRestartServer());
    EXPECT_EQ(kRestartWaitBound, waited);
    EXPECT_EQ(kRestartWaitBound / kRestartPollStep + 1,
              std::count(service_.calls.begin(), service_.calls.end(), "start"));
    EXPECT_EQ((std::vector<std::string>{"Szerver indítás: A szolgáltatás már fut. (1056)"}),
              controller_.TakeMessages());
}

// A start that reaches stopped reports the exit code's text, the service's own code and the log's
// path. After a restart, the first query already finds it stopped, so there is no pause. A start
// still pending when the bound runs out reports neither code, after kRestartWaitBound /
// kRestartPollStep pauses.
TEST_F(CtrlControllerTest, AStartThatEndsStoppedSaysHowWithItsCodesAndTheLog) {
    const struct {
        const char* name;
        void (CtrlController::*command)();
        std::deque<uint32_t> afterStart;
        std::string message;
        size_t pauses;
    } cases[] = {
        {"start, port taken",
         &CtrlController::OnStartServer,
         {SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_STOPPED},
         "Szerver indítás: a kiszolgáló elindult, de leállt: A szolgáltatás saját hibakóddal állt le. "
         "(1066)\n"
         "A kiszolgáló hibakódja: 1\n"
         "Részletek a kiszolgáló naplójában: /opt/nolix/nolix.log",
         2},
        {"restart, port taken",
         &CtrlController::OnRestartServer,
         {SERVICE_STOPPED},
         "Szerver indítás: a kiszolgáló elindult, de leállt: A szolgáltatás saját hibakóddal állt le. "
         "(1066)\n"
         "A kiszolgáló hibakódja: 1\n"
         "Részletek a kiszolgáló naplójában: /opt/nolix/nolix.log",
         0},
        {"start that stays pending",
         &CtrlController::OnStartServer,
         {SERVICE_START_PENDING},
         "Szerver indítás: a kiszolgáló nem jelezte időben, hogy elindult.\n"
         "Részletek a kiszolgáló naplójában: /opt/nolix/nolix.log",
         kRestartWaitBound / kRestartPollStep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedService service;
        CtrlController controller(service, "127.0.0.1");
        size_t pauses = 0;
        controller.SetPause([&pauses](std::chrono::milliseconds) { ++pauses; });
        service.afterStart = c.afterStart;
        // With the service-specific error as the exit code, the message shows that error's text
        // and then serviceExitCode 1.
        service.exitCode = scm::ERROR_SERVICE_SPECIFIC_ERROR;
        service.serviceExitCode = 1;
        (controller.*c.command)();
        EXPECT_EQ((std::vector<std::string>{c.message}), controller.TakeMessages());
        EXPECT_EQ(c.pauses, pauses);
        // The poll at the command's end shows the outcome at once.
        EXPECT_EQ(CtrlIcon::Stopped, controller.CurrentIcon());
    }
}

// Every query advances the checkpoint, so the wait goes on past kRestartWaitBound. Twice
// bound/step pending queries, each followed by a pause, lead to running with no message.
TEST_F(CtrlControllerTest, ALongStartIsFollowedWhileItMakesProgress) {
    // Pending for twice the bound, with a new checkpoint on every query, then running.
    const size_t pendingQueries = 2 * static_cast<size_t>(kRestartWaitBound / kRestartPollStep);
    service_.afterStart = std::deque<uint32_t>(pendingQueries, SERVICE_START_PENDING);
    service_.afterStart.push_back(SERVICE_RUNNING);
    service_.checkPointAdvances = true;
    controller_.OnStartServer();
    EXPECT_TRUE(controller_.TakeMessages().empty());
    EXPECT_EQ(pendingQueries, pauses_.size());
    EXPECT_EQ(CtrlIcon::Running, controller_.CurrentIcon());
}

// One pending query and then running gives no message and the running icon.
TEST_F(CtrlControllerTest, AStartThatRunsSaysNothing) {
    service_.afterStart = {SERVICE_START_PENDING, SERVICE_RUNNING};
    controller_.OnStartServer();
    EXPECT_TRUE(controller_.TakeMessages().empty());
    EXPECT_EQ(CtrlIcon::Running, controller_.CurrentIcon());
}

// A new processId on a poll that still finds the service running makes the controller read the
// gateway again, which turns sms_support's change into the supported line. The same processId on
// the next poll reads nothing.
TEST_F(CtrlControllerTest, TheStatusIsReadAgainAfterEachCommandAndForEachNewProcess) {
    gateway_.params = TypicalParams();
    gateway_.params["sms_support"] = "0";
    service_.states = {SERVICE_RUNNING};
    controller_.OnTimer();
    ASSERT_TRUE(HasLine("\tSMS küldés:\t\tnem támogatott\n"));

    // Restarted elsewhere between two polls: running both times, with another process.
    gateway_.params["sms_support"] = "1";
    service_.processId = 200;
    controller_.OnTimer();
    EXPECT_TRUE(HasLine("\tSMS küldés:\t\ttámogatott\n")) << controller_.InfoText();
    // The same process again reads nothing.
    const int reads = gateway_.getParamCalls;
    controller_.OnTimer();
    EXPECT_EQ(reads, gateway_.getParamCalls);

    // Every command the program did reads the status again, also when the state looks the same.
    const struct {
        const char* name;
        void (CtrlController::*command)();
        const char* port;
    } commands[] = {
        {"restart", &CtrlController::OnRestartServer, "40001"},
        {"start", &CtrlController::OnStartServer, "40002"},
        {"stop", &CtrlController::OnStopServer, "40003"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        service_.afterStop = {SERVICE_RUNNING};  // a state the poll has seen before
        service_.afterStart = {SERVICE_RUNNING};
        // Start succeeds at once in each round. Messages are taken each round so they do not carry
        // into the next.
        service_.startErrors = {0};
        gateway_.params["gtw_port"] = c.port;
        (controller_.*c.command)();
        controller_.TakeMessages();
        EXPECT_TRUE(HasLine(std::string("\tPort:\t\t\t") + c.port + "\n")) << controller_.InfoText();
    }
}

// The first message of each case is the command's menu text, a colon, and ServiceErrorText of the
// error: a Hungarian text for listed errors and the system's text for ENOENT, each followed by its
// number. A restart of a missing service reports the stop's error under the restart's name.
TEST_F(CtrlControllerTest, RefusedServiceCommandsSayWhy) {
    const struct {
        const char* name;
        void (CtrlController::*command)();
        uint32_t startError;
        uint32_t stopError;
        std::string message;
    } cases[] = {
        {"start of a missing service", &CtrlController::OnStartServer, scm::ERROR_SERVICE_DOES_NOT_EXIST, 0,
         "Szerver indítás: A szolgáltatás nincs telepítve. (1060)"},
        {"start without permission", &CtrlController::OnStartServer, EACCES, 0,
         "Szerver indítás: Hozzáférés megtagadva. (13)"},
        {"start of a running service", &CtrlController::OnStartServer, scm::ERROR_SERVICE_ALREADY_RUNNING, 0,
         "Szerver indítás: A szolgáltatás már fut. (1056)"},
        {"start that timed out", &CtrlController::OnStartServer, scm::ERROR_SERVICE_REQUEST_TIMEOUT, 0,
         "Szerver indítás: A szolgáltatás nem válaszolt időben. (1053)"},
        {"start of a program that is gone", &CtrlController::OnStartServer, ENOENT, 0,
         "Szerver indítás: No such file or directory (2)"},
        {"stop of a stopped service", &CtrlController::OnStopServer, 0, scm::ERROR_SERVICE_NOT_ACTIVE,
         "Szerver leállítás: A szolgáltatás nem fut. (1062)"},
        {"restart of a missing service", &CtrlController::OnRestartServer, scm::ERROR_SERVICE_DOES_NOT_EXIST,
         scm::ERROR_SERVICE_DOES_NOT_EXIST, "Szerver újraindítás: A szolgáltatás nincs telepítve. (1060)"},
    };
    // All cases share the fixture's controller, so each round takes its messages before the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_.startErrors = {c.startError};
        service_.stopError = c.stopError;
        (controller_.*c.command)();
        const std::vector<std::string> messages = controller_.TakeMessages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(c.message, messages.front());
    }
}

// The read leaves a connection open that can no longer be closed. Stop is still the first service
// call, and no message is raised.
TEST_F(CtrlControllerTest, StopIsSentEvenWhenTheConnectionCannotBeClosed) {
    gateway_.params = TypicalParams();
    controller_.RefreshInfo();
    GtwLib::Install(GtwLibSlots());  // the client library's close exports are gone
    EXPECT_NO_THROW(controller_.OnStopServer());
    EXPECT_EQ("stop", service_.calls.front());
    EXPECT_TRUE(controller_.TakeMessages().empty());
    InstallFakeGateway();
}

// A successful connect-gsm sends the command once and then reads the gateway. A refused one
// (ctrlResult 11016) yields one message that begins with the command's menu text and the error's
// text. The read after the refusal still runs and shows the new port.
TEST_F(CtrlControllerTest, ConnectGsmSendsTheCommandAndShowsARefusal) {
    gateway_.params = TypicalParams();
    controller_.OnConnectGsm();
    EXPECT_EQ((std::vector<std::string>{"connect-gsm"}), gateway_.commands);
    EXPECT_TRUE(controller_.TakeMessages().empty());
    EXPECT_TRUE(HasLine("\tPort:\t\t\t39422\n"));

    gateway_.ctrlResult = 11016;
    gateway_.params["gtw_port"] = "40000";
    controller_.OnConnectGsm();
    const std::vector<std::string> messages = controller_.TakeMessages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(0u, messages[0].find("GSM eszköz csatlakoztatása: Standard kivétel történt! (11016)\n"))
        << messages[0];
    // Refreshed anyway.
    EXPECT_TRUE(HasLine("\tPort:\t\t\t40000\n"));
}

// gtw_location points the controller at a temporary directory that holds nolix.log. The hook
// appends lines while the command runs, and the error line written during this command is reported
// as the gateway's reason; the older error line is not.
TEST_F(CtrlControllerTest, ARefusedConnectGsmShowsTheReasonTheGatewayLogged) {
    test_support::TempDir dir;
    const std::string log = dir.File("nolix.log");
    test_support::WriteWholeFile(log, "[E] 2026.12.12 10:00:00 - an older error\n");
    gateway_.params = TypicalParams();
    gateway_.params["gtw_location"] = dir.Path() + "/";
    controller_.RefreshInfo();
    gateway_.ctrlResult = 11016;
    gateway_.onCtrlGateway = [&log] {
        std::ofstream(log, std::ios::app) << "[M] 2026.12.12 10:00:01 - GSM reconnect\n"
                                          << "[E] 2026.12.12 10:00:02 - Cannot open /dev/ttyUSB0\n"
                                          << "[M] 2026.12.12 10:00:03 - next request\n";
    };
    controller_.OnConnectGsm();
    EXPECT_EQ((std::vector<std::string>{"GSM eszköz csatlakoztatása: Standard kivétel történt! (11016)\n"
                                        "A kiszolgáló indoka: Cannot open /dev/ttyUSB0"}),
              controller_.TakeMessages());

    // Nothing logged this time (the older lines are not this refusal's reason): where to look.
    gateway_.onCtrlGateway = nullptr;
    // With no new error line, the message ends instead with where to look: the log's full path.
    gateway_.ctrlResult = 11011;
    controller_.OnConnectGsm();
    EXPECT_EQ(
        (std::vector<std::string>{
            "GSM eszköz csatlakoztatása: A folyamatot nem sikerült a megadott határidőn belül befejezni! "
            "(11011)\nRészletek a kiszolgáló naplójában: " +
            log}),
        controller_.TakeMessages());

    // The log of a gateway on another machine is not this machine's file.
    CtrlController remote(service_, "gw.example.org:40000");
    // A remote host gets neither a reason nor a log path, only the error's text.
    remote.RefreshInfo();
    remote.OnConnectGsm();
    EXPECT_EQ((std::vector<std::string>{"GSM eszköz csatlakoztatása: A folyamatot nem sikerült a megadott "
                                        "határidőn belül befejezni! (11011)"}),
              remote.TakeMessages());
}

// Covers a heading line with no tabs, tab runs collapsing into one break, an empty line giving no
// row, a trailing tab giving an empty last cell, and a last line without '\n'.
TEST(CtrlTexts, InfoTextRowsSplitAtTabRuns) {
    EXPECT_EQ(
        (std::vector<std::vector<std::string>>{{"Kommunikációs szerver adatai:"},
                                               {"", "Port:", "39422"},
                                               {"", "Kiszolgáló helye:", ""},
                                               {"a", "b"}}),
        InfoTextRows("Kommunikációs szerver adatai:\n\tPort:\t\t\t39422\n\n\tKiszolgáló helye:\t\na\tb"));
}

// The 5000-character value checks that the text grows past any fixed size. "%s%n" passed as an
// argument is copied as text, not read as a format. An unknown id gives "", and MenuText keeps
// only the part before the line end.
TEST(CtrlTexts, LoadFmtFormatsIntoOneSharedText) {
    // `first` points into the thread's shared text, so it is checked before the next LoadFmt
    // overwrites it.
    const char* first = LoadFmt(ids::InfoPort, "39422");
    EXPECT_STREQ("\tPort:\t\t\t39422\n", first);
    const std::string longValue(5000, 'x');
    EXPECT_EQ("\tKiszolgáló helye:\t" + longValue + "\n", LoadFmt(ids::InfoLocation, longValue.c_str()));
    EXPECT_STREQ("\tPort:\t\t\t%s%n\n", LoadFmt(ids::InfoPort, "%s%n"));
    EXPECT_STREQ("", LoadText(1));
    EXPECT_EQ("Szerver indítás", MenuText(ids::MenuStart));
}

}  // namespace
