// The gateway program as a service and in its console modes, run as the real program: command line,
// install, start under the service manager, a client session, stop, remove, a crash, a failed start,
// the refusal to run without the manager, and -debug stopped by Ctrl+C.
#include "gateway/ServiceShell.h"
#include "tests/support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <regex>
#include <thread>

#include "gateway/tests/GatewayHarness.h"
#include "gateway/tests/ShellTestSupport.h"
#include "platform/scm/ScmManager.h"
#include "platform/scm/ScmRecord.h"
#include "platform/tests/ScmTestSupport.h"
#include "protocol/GtwWire.h"

namespace {

using shell_test::ProgramDirectory;
using shell_test::RunProgram;

TEST(ShellCommandTest, SwitchesAreWholeWordsInAnyCaseWithEitherSign) {
    const struct {
        const char* argument;
        ShellCommand command;
    } cases[] = {
        {nullptr, ShellCommand::RunService}, {"-install", ShellCommand::Install},
        {"/INSTALL", ShellCommand::Install}, {"-Remove", ShellCommand::Remove},
        {"/debug", ShellCommand::Debug},     {"-CONSOLE", ShellCommand::Console},
        {"-xmlgen", ShellCommand::XmlGen},   {"-inst", ShellCommand::Usage},
        {"x", ShellCommand::Usage},          {"-", ShellCommand::Usage},
        {"", ShellCommand::Usage},           {"install", ShellCommand::Usage},
        {"--install", ShellCommand::Usage},  {"-installx", ShellCommand::Usage},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.command, ParseShellCommand(c.argument)) << (c.argument ? c.argument : "(none)");
    }
}

TEST(ShellUsageTest, BadSwitchesPrintTheUsageText) {
    ProgramDirectory dir;
    for (const char* argument : {"-", "x", "-inst"}) {
        const auto result = RunProgram(dir.Program(), {argument});
        EXPECT_EQ(0, result.exitCode) << argument;
        EXPECT_EQ(0u, result.output.find("nolix -install            to install the service\n"
                                         "nolix -remove             to remove the service\n"
                                         "nolix -debug              to run as a console app for debugging\n"
                                         "nolix -console            to run as a console on win9x\n"
                                         "nolix -xmlgen [params]    to generate parameter file.\n"
                                         "    params:\n"))
            << argument;
        EXPECT_NE(std::string::npos,
                  result.output.find("        gsmtm:value     SMS send timeout in seconds gsmtm:90\n"
                                     "\n    To delete parameter:\n"
                                     "        param_name:--   nolix -xmlgen sapsw:--\n"));
    }
}

// libnolixc, loaded by name as the desktop tools load it.
class ClientLibrary {
  public:
    ClientLibrary() : handle_(dlopen((std::string(NOLIX_BIN_DIR) + "/libnolixc.so").c_str(), RTLD_NOW)) {}
    ~ClientLibrary() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    bool Loaded() const { return handle_ != nullptr; }

    // One session: connect, read the gateway's port parameter, close. The port text, or the failing code.
    std::string ReadPort(uint16_t port) {
        auto getObject = reinterpret_cast<int32_t (*)(int32_t*)>(dlsym(handle_, "NolixGetObject"));
        auto release = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(handle_, "NolixReleaseObject"));
        auto connect = reinterpret_cast<int32_t (*)(int32_t, const char*)>(dlsym(handle_, "NolixConnect"));
        auto getParam = reinterpret_cast<int32_t (*)(int32_t, const char*, const char**)>(
            dlsym(handle_, "NolixGetParam"));
        auto closeSession = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(handle_, "NolixClose"));
        int32_t client = 0;
        getObject(&client);
        std::string answer;
        int32_t result = connect(client, ("127.0.0.1:" + std::to_string(port)).c_str());
        if (result == 0) {
            const char* value = nullptr;
            result = getParam(client, "gtw_port", &value);
            answer = result == 0 && value != nullptr ? value : "error " + std::to_string(result);
            closeSession(client);
        } else {
            answer = "error " + std::to_string(result);
        }
        release(client);
        return answer;
    }

  private:
    void* handle_;
};

class ServiceShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        port_ = test_support::FreeLoopbackPort();
        const auto written =
            RunProgram(dir_.Program(), {"-xmlgen", "xpath:" + dir_.Path(), "port:" + std::to_string(port_)});
        ASSERT_EQ("", written.output);
        ASSERT_EQ(0u, scm::ServiceManager::Open(scm::ManagerAccess::Read, manager_));
    }

    std::string Install() { return RunProgram(dir_.Program(), {"-install"}).output; }

    scm::ServiceHandle OpenNolix() {
        scm::ServiceHandle service;
        EXPECT_EQ(0u, manager_.OpenService("nolix", service));
        return service;
    }

    pid_t ServicePid(const scm::ServiceHandle& service) {
        const auto record = scm::internal::ReadStatusRecord(service.RecordDirectory());
        return record ? record->pid : -1;
    }

    void StartAndWaitRunning(const scm::ServiceHandle& service) {
        ASSERT_EQ(0u, service.Start());
        const std::vector<uint32_t> seen = scm_test::WaitForServiceState(service, scm::SERVICE_RUNNING);
        ASSERT_EQ(scm::SERVICE_RUNNING, seen.back()) << dir_.Log();
        // Only START_PENDING may come before RUNNING.
        for (size_t i = 0; i + 1 < seen.size(); ++i) {
            EXPECT_EQ(scm::SERVICE_START_PENDING, seen[i]);
        }
    }

    // Outside the service manager the gateway reports nowhere; a session that works shows it is up.
    // There is nothing to wait on but the port, so this tries a session every 10 ms (at most 30 s).
    std::string WaitForGateway(ClientLibrary& client) {
        std::string answer;
        for (int tries = 0; tries < 3000 && (answer = client.ReadPort(port_)) != std::to_string(port_);
             ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return answer;
    }

    scm_test::ScopedScmRoot root_;
    ProgramDirectory dir_;
    uint16_t port_ = 0;
    scm::ServiceManager manager_;
};

TEST_F(ServiceShellTest, InstallRunServeStopAndRemoveARunningService) {
    EXPECT_EQ("Trevik comm gateway installed.\n", Install());
    EXPECT_EQ("CreateService failed - The specified service already exists. (0x431)\n", Install());

    scm::ServiceHandle service = OpenNolix();
    scm::ServiceConfig config;
    ASSERT_EQ(0u, service.QueryConfig(config));
    EXPECT_EQ(dir_.Program(), config.binaryPath);
    EXPECT_EQ("Trevik comm gateway", config.displayName);
    EXPECT_EQ(kServiceDescription, config.description);
    EXPECT_EQ(scm::SERVICE_AUTO_START, config.startType);

    StartAndWaitRunning(service);
    ClientLibrary client;
    ASSERT_TRUE(client.Loaded()) << dlerror();
    EXPECT_EQ(std::to_string(port_), client.ReadPort(port_));

    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.Control(scm::SERVICE_CONTROL_INTERROGATE, status));
    EXPECT_EQ(scm::SERVICE_RUNNING, status.currentState);
    ASSERT_EQ(0u, service.Control(scm::SERVICE_CONTROL_STOP, status));
    const pid_t firstRun = ServicePid(service);
    ASSERT_EQ(scm::SERVICE_STOPPED, scm_test::WaitForServiceState(service, scm::SERVICE_STOPPED).back());
    ASSERT_EQ(0u, service.QueryStatus(status));
    EXPECT_EQ(0u, status.win32ExitCode);
    EXPECT_EQ(0u, status.serviceSpecificExitCode);
    // A second STOP once it has stopped changes nothing.
    EXPECT_EQ(scm::ERROR_SERVICE_NOT_ACTIVE, service.Control(scm::SERVICE_CONTROL_STOP, status));
    ASSERT_TRUE(scm_test::WaitForProcessEnd(firstRun));
    EXPECT_NE(std::string::npos, dir_.Log().find("stopping service\n"));

    StartAndWaitRunning(service);
    const pid_t secondRun = ServicePid(service);
    const auto removed = RunProgram(dir_.Program(), {"-remove"});
    EXPECT_TRUE(std::regex_match(removed.output, std::regex("Stopping Trevik comm gateway\\.\\.*\n"
                                                            "Trevik comm gateway stopped\\.\n"
                                                            "Trevik comm gateway removed\\.\n")))
        << removed.output;
    ASSERT_TRUE(scm_test::WaitForProcessEnd(secondRun));
    EXPECT_EQ(scm::ERROR_SERVICE_DOES_NOT_EXIST, manager_.OpenService("nolix", service));
    EXPECT_EQ("OpenService failed - The specified service does not exist as an installed service. (0x424)\n",
              RunProgram(dir_.Program(), {"-remove"}).output);
    const std::string log = dir_.Log();
    for (const char* line : {"Installation begin as service\n", "Registered as service.\n",
                             "Removing from SCM\n", "Remove service.\n"}) {
        EXPECT_NE(std::string::npos, log.find(line)) << line;
    }
}

// While it starts, the service reports START_PENDING with a wait hint of 3000 ms. The start is held
// here while the reader fetches the schema from a loopback web server that answers once the test has
// looked.
TEST_F(ServiceShellTest, StartPendingCarriesItsWaitHint) {
    setenv("no_proxy", "*", 1);  // the started service inherits it: the schema comes straight from loopback
    uint16_t webPort = 0;
    platform::SocketHandle web = test_support::BindLoopback(SOCK_STREAM, 4, webPort);
    const std::string url = "http://127.0.0.1:" + std::to_string(webPort) + "/";
    std::string text = shell_test::ReadWholeFile(dir_.ParamFile());
    text.replace(text.find(dir_.Path() + "vkgateway.xsd"), dir_.Path().size(), url);
    shell_test::WriteWholeFile(dir_.ParamFile(), text);
    Install();
    scm::ServiceHandle service = OpenNolix();
    ASSERT_EQ(0u, service.Start());

    platform::SocketHandle fetch(accept4(web.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(fetch.IsOpen());
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.QueryStatus(status));
    EXPECT_EQ(scm::SERVICE_START_PENDING, status.currentState);
    EXPECT_EQ(3000u, status.waitHint);

    std::string request;
    char buffer[1024];
    for (ssize_t n; request.find("\r\n\r\n") == std::string::npos &&
                    (n = read(fetch.Get(), buffer, sizeof buffer)) > 0;) {
        request.append(buffer, static_cast<size_t>(n));
    }
    const std::string schema = shell_test::ReadWholeFile(dir_.Path() + "vkgateway.xsd");
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                               std::to_string(schema.size()) + "\r\n\r\n" + schema;
    ASSERT_EQ(static_cast<ssize_t>(answer.size()),
              send(fetch.Get(), answer.data(), answer.size(), MSG_NOSIGNAL));
    fetch.Reset();
    EXPECT_EQ(scm::SERVICE_RUNNING, scm_test::WaitForServiceState(service, scm::SERVICE_RUNNING).back())
        << dir_.Log();
    EXPECT_NE(std::string::npos, RunProgram(dir_.Program(), {"-remove"}).output.find("removed.\n"));
}

// A stop that takes a while is reported as STOP_PENDING, and -remove shows it with its dots. Here a
// session is held in the mailer by an SMTP peer that never greets, until the test lets it go.
TEST_F(ServiceShellTest, RemoveShowsTheDotsOfAStopThatTakesAWhile) {
    uint16_t smtpPort = 0;
    platform::SocketHandle silentSmtp = test_support::BindLoopback(SOCK_STREAM, 4, smtpPort);
    ASSERT_EQ(
        "", RunProgram(dir_.Program(), {"-xmlgen", "smhost:127.0.0.1", "smport:" + std::to_string(smtpPort)})
                .output);
    Install();
    scm::ServiceHandle service = OpenNolix();
    StartAndWaitRunning(service);

    RawClient client(port_);
    const uint32_t id = client.Hello();
    ASSERT_NE(0u, id);
    client.SendRequest(
        CmdMail, id,
        "<nolixmail from=\"a@pelda.hu\" to=\"b@pelda.hu\" subject=\"s\"><body>x</body></nolixmail>");
    platform::SocketHandle mailer(accept4(silentSmtp.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(mailer.IsOpen());

    shell_test::RunningProgram remove(dir_.Program(), {"-remove"});
    ASSERT_TRUE(remove.ReadUntil("Stopping Trevik comm gateway..")) << remove.output;  // one dot a second
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.QueryStatus(status));
    EXPECT_EQ(scm::SERVICE_STOP_PENDING, status.currentState);
    mailer.Reset();  // the mailer's peer goes away: the session ends, and with it the stop
    EXPECT_EQ(0, remove.Wait());
    EXPECT_TRUE(std::regex_match(remove.output, std::regex("Stopping Trevik comm gateway\\.\\.+\n"
                                                           "Trevik comm gateway stopped\\.\n"
                                                           "Trevik comm gateway removed\\.\n")))
        << remove.output;
}

TEST_F(ServiceShellTest, ACrashedServiceReadsAsStopped) {
    Install();
    scm::ServiceHandle service = OpenNolix();
    StartAndWaitRunning(service);
    const pid_t pid = ServicePid(service);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(0, kill(pid, SIGKILL));
    ASSERT_TRUE(scm_test::WaitForProcessEnd(pid));
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.QueryStatus(status));
    EXPECT_EQ(scm::SERVICE_STOPPED, status.currentState);
    EXPECT_EQ(scm::ERROR_PROCESS_ABORTED, status.win32ExitCode);
    EXPECT_EQ("Trevik comm gateway removed.\n", RunProgram(dir_.Program(), {"-remove"}).output);
}

TEST_F(ServiceShellTest, AFailedStartReportsStoppedWithAServiceSpecificCode) {
    // The port is taken, so the start fails at the bind.
    const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(holder, 1));

    Install();
    scm::ServiceHandle service = OpenNolix();
    ASSERT_EQ(0u, service.Start());
    ASSERT_EQ(scm::SERVICE_STOPPED, scm_test::WaitForServiceState(service, scm::SERVICE_STOPPED).back());
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.QueryStatus(status));
    EXPECT_EQ(kServiceSpecificError, status.win32ExitCode);
    EXPECT_EQ(kStartFailedExitCode, status.serviceSpecificExitCode);
    EXPECT_NE(std::string::npos, dir_.Log().find("Cannot bind socket to srv port."));
    close(holder);
}

TEST_F(ServiceShellTest, WithoutTheServiceManagerTheProgramDoesNotRunAsService) {
    unsetenv("NOLIX_SCM_SERVICE");
    const auto result = RunProgram(dir_.Program(), {});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ("", result.output);
    const std::string log = dir_.Log();
    EXPECT_NE(std::string::npos, log.find("starting...\n"));
    EXPECT_EQ(std::string::npos, log.find("Starting service"));
}

// Ctrl+C (SIGINT) and SIGTERM, the stop signal of every Linux tool, stop the server in order.
TEST_F(ServiceShellTest, DebugModeStopsOnCtrlCOrSigtermAndEndsCleanly) {
    for (const int stopSignal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(stopSignal));
        dir_.ClearLog();
        shell_test::RunningProgram debug(dir_.Program(), {"-debug"});
        ASSERT_TRUE(debug.ReadUntil("Debugging Trevik comm gateway.\n"));
        ClientLibrary client;
        ASSERT_TRUE(client.Loaded());
        ASSERT_EQ(std::to_string(port_), WaitForGateway(client));

        ASSERT_EQ(0, kill(debug.Pid(), stopSignal));
        ASSERT_TRUE(debug.ReadUntil("Stopping Trevik comm gateway.\n"));
        kill(debug.Pid(), stopSignal);  // a second one while it stops does no harm
        EXPECT_EQ(0, debug.Wait());
        EXPECT_EQ(0u, debug.output.find("Debugging Trevik comm gateway.\nStopping Trevik comm gateway.\n"));
        const std::string log = dir_.Log();
        EXPECT_NE(std::string::npos, log.find("Starting DEBUG in console mode.\n"));
        EXPECT_NE(std::string::npos, log.find("stopping service\n"));
    }
}

// -console leaves the terminal and serves until SIGTERM stops it in order.
TEST_F(ServiceShellTest, ConsoleModeServesDetachedFromTheTerminalUntilSigterm) {
    shell_test::RunningProgram console(dir_.Program(), {"-console"});
    ClientLibrary client;
    ASSERT_TRUE(client.Loaded());
    ASSERT_EQ(std::to_string(port_), WaitForGateway(client));
    ASSERT_EQ(0, kill(console.Pid(), SIGTERM));
    EXPECT_EQ(0, console.Wait());
    EXPECT_EQ("", console.output);  // its output went to /dev/null, not to the pipe it was given
    EXPECT_NE(std::string::npos, dir_.Log().find("Running consol mode\n"));
    EXPECT_NE(std::string::npos, dir_.Log().find("stopping service\n"));
}

}  // namespace
