// The gateway program as a service and in its console modes, run as the real program: command line,
// install, start under the service manager, a client session, stop, remove, a crash, a failed start,
// the refusal to run without the manager, and -debug stopped by Ctrl+C.
#include "gateway/ServiceShell.h"
#include "tests/support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <thread>

#include "gateway/SchemaFetch.h"
#include "gateway/tests/GatewayHarness.h"
#include "gateway/tests/GsmTestSupport.h"
#include "gateway/tests/HeldRelay.h"
#include "gateway/tests/SchemaServer.h"
#include "gateway/tests/ShellTestSupport.h"
#include "platform/scm/ScmManager.h"
#include "platform/scm/ScmRecord.h"
#include "platform/tests/ScmTestSupport.h"
#include "platform/tests/TempDirectory.h"
#include "protocol/GtwWire.h"
#include "protocol/NolixExcept.h"

namespace {

using shell_test::ProgramDirectory;
using shell_test::RunProgram;

// -remove's report of a stop: "Stopping Trevik comm gateway" and at least `dots` dots (one more each
// second the stop takes) on its line, then `rest`.
bool IsStopReport(const std::string& output, size_t dots, const std::string& rest) {
    const std::string stopping = "Stopping Trevik comm gateway";
    const size_t lineEnd = output.find_first_not_of('.', stopping.size());
    return output.compare(0, stopping.size(), stopping) == 0 && lineEnd != std::string::npos &&
           lineEnd - stopping.size() >= dots && output.compare(lineEnd, std::string::npos, "\n" + rest) == 0;
}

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

TEST(ShellUsageTest, BadSwitchesPrintTheUsageTextAndFail) {
    ProgramDirectory dir;
    for (const char* argument : {"-", "x", "-inst", "--help"}) {
        const auto result = RunProgram(dir.Program(), {argument});
        EXPECT_EQ(kExitUsage, result.exitCode) << argument;
        EXPECT_EQ(0u, result.output.find("nolix -install            to install the service\n"
                                         "nolix -remove             to remove the service\n"
                                         "nolix -debug              to run as a console app for debugging\n"
                                         "nolix -console            to run detached from the terminal\n"
                                         "nolix -xmlgen [params]    to generate parameter file.\n"
                                         "    params:\n"))
            << argument;
        EXPECT_NE(std::string::npos,
                  result.output.find("        gsmtm:value     SMS send timeout in seconds gsmtm:90\n"
                                     "\n    To delete parameter:\n"
                                     "        param_name:--   nolix -xmlgen sapsw:--\n"));
        // The schema folder written without an xpath: pair is the program directory.
        EXPECT_NE(std::string::npos,
                  result.output.find("        xpath:value     xsd path xpath:http://www.example.com/"
                                     "vkgateway/ (default: " +
                                     dir.Path() + ")\n"));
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

    // Installs and starts the service, whose start fails: it reports STOPPED with the start's failure code
    // and logs `reason`.
    void ExpectServiceStartFails(const std::string& reason) {
        Install();
        scm::ServiceHandle service = OpenNolix();
        ASSERT_EQ(0u, service.Start());
        ASSERT_EQ(scm::SERVICE_STOPPED, scm_test::WaitForServiceState(service, scm::SERVICE_STOPPED).back());
        scm::ServiceStatus status{};
        ASSERT_EQ(0u, service.QueryStatus(status));
        EXPECT_EQ(kServiceSpecificError, status.win32ExitCode);
        EXPECT_EQ(kStartFailedExitCode, status.serviceSpecificExitCode);
        EXPECT_NE(std::string::npos, dir_.Log().find(reason)) << dir_.Log();
    }

    // Installs and starts the service with a phone that never answers, and returns once the start-up
    // has sent the phone its first command, with the service's process.
    void StartServiceOpeningSilentPhone(gsm_test::SilentPhone& phone, scm::ServiceHandle& service,
                                        pid_t& pid) {
        ASSERT_TRUE(phone.Opened());
        phone.WriteGammurc(dir_.Path() + "gammurc");
        Install();
        service = OpenNolix();
        ASSERT_EQ(0u, service.Start());
        ASSERT_TRUE(phone.WaitForFirstCommand());
        pid = ServicePid(service);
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
    const auto installed = RunProgram(dir_.Program(), {"-install"});
    EXPECT_EQ(kExitDone, installed.exitCode);
    EXPECT_EQ("Trevik comm gateway installed.\n", installed.output);
    const auto again = RunProgram(dir_.Program(), {"-install"});
    EXPECT_EQ(kExitFailed, again.exitCode);
    EXPECT_EQ("CreateService failed - The specified service already exists. (1073)\n", again.output);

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
    EXPECT_EQ(kExitDone, removed.exitCode);
    EXPECT_TRUE(
        IsStopReport(removed.output, 1, "Trevik comm gateway stopped.\nTrevik comm gateway removed.\n"))
        << removed.output;
    ASSERT_TRUE(scm_test::WaitForProcessEnd(secondRun));
    EXPECT_EQ(scm::ERROR_SERVICE_DOES_NOT_EXIST, manager_.OpenService("nolix", service));
    // A missing service: the gateway prints the manager's error as nolixsc does, the number in decimal.
    const std::string missing = "The specified service does not exist as an installed service. (1060)\n";
    const auto removedAgain = RunProgram(dir_.Program(), {"-remove"});
    EXPECT_EQ(kExitFailed, removedAgain.exitCode);
    EXPECT_EQ("OpenService failed - " + missing, removedAgain.output);
    EXPECT_EQ("nolix: query failed - " + missing,
              RunProgram(std::string(NOLIX_BIN_DIR) + "/nolixsc", {"query", "nolix"}).output);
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

// A schema server that accepts and never answers ends the start within the fetch limit (shortened here):
// -debug fails and prints the log line that names the address; the service stops with the start's failure
// code and the same line in its log.
TEST_F(ServiceShellTest, AStartWhoseSchemaServerNeverAnswersFailsNamingTheAddress) {
    const test_support::ScopedEnv noProxy("no_proxy", "*");  // inherited by -debug and by the service
    const test_support::ScopedEnv limit(kSchemaFetchLimitVariable, "300");
    SchemaServer silent(0);
    std::string text = shell_test::ReadWholeFile(dir_.ParamFile());
    text.replace(text.find(dir_.Path() + "vkgateway.xsd"), dir_.Path().size(), silent.Url());
    shell_test::WriteWholeFile(dir_.ParamFile(), text);
    const std::string line = "XML feldolgozási hiba!\n\tError: Could not fetch " + silent.Url() +
                             "vkgateway.xsd: no answer within 300 ms";

    const auto debug = RunProgram(dir_.Program(), {"-debug"});
    EXPECT_EQ(kExitFailed, debug.exitCode);
    EXPECT_EQ(0u, debug.output.find("Debugging Trevik comm gateway.\nTrevik comm gateway could not start.\n" +
                                    line))
        << debug.output;

    dir_.ClearLog();
    ExpectServiceStartFails(line);
    EXPECT_NE(std::string::npos, RunProgram(dir_.Program(), {"-remove"}).output.find("removed.\n"));
}

// The service, installed and running with its mail going to a held relay, and a client whose mail
// the relay holds.
class ServiceMailInFlightTest : public ServiceShellTest {
  protected:
    void StartWithMailHeld(HeldRelay& relay) {
        ASSERT_EQ("", RunProgram(dir_.Program(),
                                 {"-xmlgen", "smhost:127.0.0.1", "smport:" + std::to_string(relay.Port())})
                          .output);
        Install();
        service_ = OpenNolix();
        StartAndWaitRunning(service_);
        client_ = std::make_unique<RawClient>(port_);
        const uint32_t id = client_->Hello();
        ASSERT_NE(0u, id);
        client_->SendRequest(
            CmdMail, id,
            "<nolixmail from=\"a@pelda.hu\" to=\"b@pelda.hu\" subject=\"s\"><body>x</body></nolixmail>");
        ASSERT_TRUE(relay.WaitUntilHeld());
    }
    // The result word of the client's answer; -1 when the connection ended without one.
    int32_t Answer() {
        GtwHeader answer;
        std::string data;
        return client_->ReadAnswer(&answer, &data) ? answer.result : -1;
    }

    scm::ServiceHandle service_;
    std::unique_ptr<RawClient> client_;
};

// A stop that waits for the reply to a mail's end of data is reported as STOP_PENDING, and -remove
// shows it with its dots; the client is answered by the relay's reply, and the service reaches
// STOPPED.
TEST_F(ServiceMailInFlightTest, RemoveShowsTheDotsOfAStopThatWaitsForAMailsReply) {
    HeldRelay relay(HeldRelay::Hold::AfterDataEnd);
    StartWithMailHeld(relay);
    shell_test::RunningProgram remove(dir_.Program(), {"-remove"});
    ASSERT_TRUE(remove.ReadUntil("Stopping Trevik comm gateway..")) << remove.output;  // one dot a second
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service_.QueryStatus(status));
    EXPECT_EQ(scm::SERVICE_STOP_PENDING, status.currentState);
    relay.Release("250 2.0.0 accepted");
    EXPECT_EQ(0, Answer());
    EXPECT_EQ(0, remove.Wait());
    EXPECT_TRUE(
        IsStopReport(remove.output, 2, "Trevik comm gateway stopped.\nTrevik comm gateway removed.\n"))
        << remove.output;
}

// A relay that never answers holds no stop: the mail it holds before its end of data is given up,
// its client is answered "not sent", and the service reaches STOPPED at once.
TEST_F(ServiceMailInFlightTest, SilentRelayDoesNotHoldTheStop) {
    HeldRelay relay(HeldRelay::Hold::BeforeData);
    StartWithMailHeld(relay);
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service_.Control(scm::SERVICE_CONTROL_STOP, status));
    EXPECT_EQ(ErrMailNotSent, Answer());
    EXPECT_EQ(scm::SERVICE_STOPPED, scm_test::WaitForServiceState(service_, scm::SERVICE_STOPPED).back());
    EXPECT_EQ("QUIT", relay.Commands().back());
    EXPECT_EQ(std::string::npos, RunProgram(dir_.Program(), {"-remove"}).output.find("failed"));
}

// A service that took the stop but never reaches STOPPED (frozen here while it waits for the relay's
// reply) makes -remove give up after its wait: it says so and fails.
TEST_F(ServiceMailInFlightTest, RemoveOfAServiceThatNeverStopsFails) {
    HeldRelay relay(HeldRelay::Hold::AfterDataEnd);
    StartWithMailHeld(relay);
    const pid_t pid = ServicePid(service_);
    ASSERT_GT(pid, 0);
    shell_test::RunningProgram remove(dir_.Program(), {"-remove"});
    ASSERT_TRUE(remove.ReadUntil("Stopping Trevik comm gateway.")) << remove.output;  // the stop was taken
    ASSERT_EQ(0, kill(pid, SIGSTOP));
    shell_test::KillAtEnd cleanup(pid);
    EXPECT_EQ(kExitFailed, remove.Wait());
    EXPECT_TRUE(
        IsStopReport(remove.output, 1, "Trevik comm gateway failed to stop.\nTrevik comm gateway removed.\n"))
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

    ExpectServiceStartFails("Cannot bind socket to srv port.");
    close(holder);
}

// Run by hand without a switch, the program says that it runs only under the service manager and how
// to run it instead, and fails.
TEST_F(ServiceShellTest, WithoutTheServiceManagerTheProgramDoesNotRunAsService) {
    unsetenv("NOLIX_SCM_SERVICE");
    const auto result = RunProgram(dir_.Program(), {});
    EXPECT_EQ(kExitFailed, result.exitCode);
    EXPECT_EQ(kNotStartedByServiceManagerText, result.output);
    EXPECT_NE(std::string::npos, result.output.find("nolix -debug"));
    EXPECT_NE(std::string::npos, result.output.find("nolix -console"));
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

// -console leaves the terminal. Started as a shell starts a job (leading its own process group in the
// terminal's session), it returns once the server accepts connections; the server runs on in a session
// of its own, so the terminal's hang-up (SIGHUP to the job's group) does not reach it, and SIGTERM stops
// it in order.
TEST_F(ServiceShellTest, ConsoleModeLeavesTheTerminalsSessionAndStopsOnSigterm) {
    shell_test::RunningProgram console(dir_.Program(), {"-console"}, /*ownProcessGroup=*/true);
    const pid_t job = console.Pid();
    ASSERT_TRUE(scm_test::WaitForProcessEnd(job)) << "the starting command did not return";
    EXPECT_EQ(kExitDone, console.Wait());
    EXPECT_EQ("", console.output);
    const std::vector<pid_t> servers = shell_test::ProcessesRunning(dir_.Program());
    ASSERT_EQ(1u, servers.size());
    const pid_t server = servers[0];
    shell_test::KillAtEnd cleanup(server);
    ClientLibrary client;
    ASSERT_TRUE(client.Loaded());
    EXPECT_EQ(std::to_string(port_), client.ReadPort(port_));

    EXPECT_EQ(server, getsid(server));
    EXPECT_NE(getsid(0), getsid(server));
    kill(-job, SIGHUP);  // nobody may be left in the job's group
    EXPECT_EQ(std::to_string(port_), client.ReadPort(port_));

    ASSERT_EQ(0, kill(server, SIGTERM));
    ASSERT_TRUE(scm_test::WaitForProcessEnd(server));
    cleanup.Release();
    EXPECT_NE(std::string::npos, dir_.Log().find("Running consol mode\n"));
    EXPECT_NE(std::string::npos, dir_.Log().find("stopping service\n"));
}

// Started with its standard streams closed (as a supervisor may start it), -console reports its
// server's start all the same: the descriptors it opens do not stand in for the closed streams.
TEST_F(ServiceShellTest, ConsoleModeWithoutStandardStreamsReportsItsStart) {
    const std::vector<std::string> closedStreams{"-c", "exec \"$0\" -console <&- >&- 2>&-", dir_.Program()};
    EXPECT_EQ(kExitDone, RunProgram("/bin/sh", closedStreams).exitCode);
    const std::vector<pid_t> servers = shell_test::ProcessesRunning(dir_.Program());
    ASSERT_EQ(1u, servers.size());
    shell_test::KillAtEnd cleanup(servers[0]);
    ClientLibrary client;
    ASSERT_TRUE(client.Loaded());
    EXPECT_EQ(std::to_string(port_), client.ReadPort(port_));
    ASSERT_EQ(0, kill(servers[0], SIGTERM));
    ASSERT_TRUE(scm_test::WaitForProcessEnd(servers[0]));
    cleanup.Release();
}

// A -debug or -console run whose server cannot start says why and fails: the port is taken, there is no
// parameter file, the schema the file names cannot be read.
TEST_F(ServiceShellTest, ADebugOrConsoleRunThatCannotStartSaysWhyAndFails) {
    const std::string file = shell_test::ReadWholeFile(dir_.ParamFile());
    std::string goneSchema = file;
    goneSchema.replace(goneSchema.find(dir_.Path() + "vkgateway.xsd"), dir_.Path().size(), "/gone/");
    const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* reason;
    } cases[] = {
        {"port in use",
         [&] {
             sockaddr_in address{};
             address.sin_family = AF_INET;
             address.sin_port = htons(port_);
             ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address));
             ASSERT_EQ(0, listen(holder, 1));
         },
         "Cannot bind socket to srv port."},
        {"no parameter file", [&] { std::filesystem::remove(dir_.ParamFile()); },
         "unable to open primary document entity"},
        {"schema unreachable", [&] { shell_test::WriteWholeFile(dir_.ParamFile(), goneSchema); },
         "/gone/vkgateway.xsd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell_test::WriteWholeFile(dir_.ParamFile(), file);
        c.arrange();
        const auto debug = RunProgram(dir_.Program(), {"-debug"});
        EXPECT_EQ(kExitFailed, debug.exitCode);
        EXPECT_EQ(0u,
                  debug.output.find("Debugging Trevik comm gateway.\nTrevik comm gateway could not start.\n"))
            << debug.output;
        EXPECT_NE(std::string::npos, debug.output.find(c.reason)) << debug.output;

        const auto console = RunProgram(dir_.Program(), {"-console"});
        EXPECT_EQ(kExitFailed, console.exitCode);
        EXPECT_EQ(0u, console.output.find("Trevik comm gateway could not start.\n")) << console.output;
        EXPECT_NE(std::string::npos, console.output.find(c.reason)) << console.output;
        for (const pid_t server : shell_test::ProcessesRunning(dir_.Program())) {
            EXPECT_TRUE(scm_test::WaitForProcessEnd(server));  // the server that could not start ends
        }
    }
    close(holder);
}

// The longest a stop may take, whatever the service is doing.
constexpr auto kStopBound = std::chrono::seconds(30);

// A phone that never answers holds the start-up for a minute and more while libGammu opens it. A stop
// in that time does not wait for the opening: -debug ends within the stop's bound with exit code 0,
// and the service, stopped by the system's SIGTERM, reports STOPPED without an error and its process
// ends within the bound.
TEST_F(ServiceShellTest, AStopWhileTheStartOpensASilentPhoneIsNotHeldByIt) {
    ASSERT_EQ("", RunProgram(dir_.Program(), {"-xmlgen", "gsm:silent"}).output);
    {
        SCOPED_TRACE("-debug");
        gsm_test::SilentPhone phone;
        ASSERT_TRUE(phone.Opened());
        phone.WriteGammurc(dir_.Path() + "gammurc");
        shell_test::RunningProgram debug(dir_.Program(), {"-debug"});
        ASSERT_TRUE(phone.WaitForFirstCommand());
        const auto stopped = std::chrono::steady_clock::now();
        ASSERT_EQ(0, kill(debug.Pid(), SIGTERM));
        EXPECT_EQ(kExitDone, debug.Wait()) << debug.output;
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, kStopBound);
        EXPECT_NE(std::string::npos, dir_.Log().find("the start is given up.\n"));
    }
    {
        SCOPED_TRACE("service");
        gsm_test::SilentPhone phone;
        scm::ServiceHandle service;
        pid_t pid = -1;
        ASSERT_NO_FATAL_FAILURE(StartServiceOpeningSilentPhone(phone, service, pid));
        const auto stopped = std::chrono::steady_clock::now();
        ASSERT_EQ(0, kill(pid, SIGTERM));  // the system's shutdown
        ASSERT_EQ(scm::SERVICE_STOPPED,
                  scm_test::WaitForServiceState(service, scm::SERVICE_STOPPED, kStopBound).back());
        ASSERT_TRUE(scm_test::WaitForProcessEnd(pid, kStopBound));
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, kStopBound);
        scm::ServiceStatus status{};
        ASSERT_EQ(0u, service.QueryStatus(status));
        EXPECT_EQ(0u, status.win32ExitCode);
        EXPECT_NE(std::string::npos, RunProgram(dir_.Program(), {"-remove"}).output.find("removed.\n"));
    }
}

// A session inside the opening of a phone that never answers (connect-gsm) is beyond every stop. The
// program ends at the stop's bound all the same, with its exit code, and without tearing down what
// that session still uses (a crash or a sanitizer's report would change the exit code).
TEST_F(ServiceShellTest, ASessionOpeningASilentPhoneDoesNotKeepTheProgramPastTheStop) {
    gsm_test::SilentPhone phone;
    ASSERT_TRUE(phone.Opened());
    phone.WriteGammurc(dir_.Path() + "gammurc");  // no gsm element: the start-up leaves the phone alone
    shell_test::RunningProgram debug(dir_.Program(), {"-debug"});
    ASSERT_TRUE(debug.ReadUntil("Debugging Trevik comm gateway.\n"));
    ClientLibrary library;
    ASSERT_TRUE(library.Loaded());
    ASSERT_EQ(std::to_string(port_), WaitForGateway(library));
    RawClient client(port_);
    const uint32_t id = client.Hello();
    ASSERT_NE(0u, id);
    client.SendRequest(CmdCtrlGateway, id, std::string("connect-gsm", sizeof "connect-gsm"));
    ASSERT_TRUE(phone.WaitForFirstCommand());

    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_EQ(0, kill(debug.Pid(), SIGTERM));
    EXPECT_EQ(kExitDone, debug.Wait()) << debug.output;
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, kStopBound);
    const std::string log = dir_.Log();
    EXPECT_NE(std::string::npos, log.find("Sessions did not end within the stop")) << log;
    EXPECT_NE(std::string::npos, log.find("stopping service\n"));
}

// -remove of a service that does not take the stop (one still starting, here opening a phone that
// never answers) says so and fails; the service is removed once it has ended.
TEST_F(ServiceShellTest, RemovingAServiceThatDoesNotTakeTheStopFails) {
    ASSERT_EQ("", RunProgram(dir_.Program(), {"-xmlgen", "gsm:silent"}).output);
    gsm_test::SilentPhone phone;
    scm::ServiceHandle service;
    pid_t pid = -1;
    ASSERT_NO_FATAL_FAILURE(StartServiceOpeningSilentPhone(phone, service, pid));
    shell_test::KillAtEnd cleanup(pid);

    const auto removed = RunProgram(dir_.Program(), {"-remove"});
    EXPECT_EQ(kExitFailed, removed.exitCode);
    EXPECT_EQ(
        "ControlService failed - The service cannot accept control messages at this time. (1061)\n"
        "Trevik comm gateway removed.\n",
        removed.output);
    ASSERT_EQ(0, kill(pid, SIGTERM));
    ASSERT_TRUE(scm_test::WaitForProcessEnd(pid, kStopBound));
    cleanup.Release();
    EXPECT_EQ(scm::ERROR_SERVICE_DOES_NOT_EXIST, manager_.OpenService("nolix", service));
}

// The detached server of -console that ends before it reports its start (killed here while its
// start waits for the schema) leaves the starting command to say so and fail.
TEST_F(ServiceShellTest, ConsoleModeWhoseServerEndsBeforeItReportsSaysSoAndFails) {
    setenv("no_proxy", "*", 1);  // the server inherits it: the schema comes straight from loopback
    uint16_t webPort = 0;
    platform::SocketHandle web = test_support::BindLoopback(SOCK_STREAM, 4, webPort);
    std::string text = shell_test::ReadWholeFile(dir_.ParamFile());
    text.replace(text.find(dir_.Path() + "vkgateway.xsd"), dir_.Path().size(),
                 "http://127.0.0.1:" + std::to_string(webPort) + "/");
    shell_test::WriteWholeFile(dir_.ParamFile(), text);

    shell_test::RunningProgram console(dir_.Program(), {"-console"});
    platform::SocketHandle fetch(accept4(web.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(fetch.IsOpen());  // the detached server is in its start
    pid_t server = -1;
    for (const pid_t pid : shell_test::ProcessesRunning(dir_.Program())) {
        if (pid != console.Pid()) {
            server = pid;
        }
    }
    ASSERT_GT(server, 0);
    ASSERT_EQ(0, kill(server, SIGKILL));
    EXPECT_EQ(kExitFailed, console.Wait());
    EXPECT_EQ(
        "Trevik comm gateway could not start.\n"
        "The server ended before it reported its start (killed by signal 9).\n",
        console.output);
}

// An exception that escapes a command ends the program with a failure. Here no thread can be created
// (every new thread's stack takes the stack limit, set beyond the address space), so the detached
// server of -console cannot start the thread that reports its start: the exception ends the server
// with the failure code, which the starting command tells.
TEST_F(ServiceShellTest, AnExceptionEscapingACommandEndsTheProgramWithAFailure) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot lay out its memory under such a stack limit";
#endif
    const auto console =
        RunProgram("/bin/sh", {"-c", "ulimit -s 214748364800 && exec \"$0\" -console", dir_.Program()});
    EXPECT_EQ(kExitFailed, console.exitCode);
    EXPECT_EQ(
        "Trevik comm gateway could not start.\n"
        "The server ended before it reported its start (exit code 1).\n",
        console.output);
    EXPECT_NE(std::string::npos, dir_.Log().find("Kezeletlen kivétel történt!\n"));
}

// At the system's shutdown a service gets SIGTERM: it stops as on the manager's STOP, in order and
// with exit code 0.
TEST_F(ServiceShellTest, SigtermStopsTheServiceInOrder) {
    Install();
    scm::ServiceHandle service = OpenNolix();
    StartAndWaitRunning(service);
    ClientLibrary client;
    ASSERT_TRUE(client.Loaded());
    EXPECT_EQ(std::to_string(port_), client.ReadPort(port_));
    const pid_t pid = ServicePid(service);
    ASSERT_GT(pid, 0);

    ASSERT_EQ(0, kill(pid, SIGTERM));
    ASSERT_EQ(scm::SERVICE_STOPPED, scm_test::WaitForServiceState(service, scm::SERVICE_STOPPED).back());
    ASSERT_TRUE(scm_test::WaitForProcessEnd(pid));
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.QueryStatus(status));
    EXPECT_EQ(0u, status.win32ExitCode);
    EXPECT_EQ(0u, status.serviceSpecificExitCode);
    EXPECT_NE(std::string::npos, dir_.Log().find("stopping service\n"));
    EXPECT_NE(std::string::npos, RunProgram(dir_.Program(), {"-remove"}).output.find("removed.\n"));
}

// A log that has reached the file-size limit loses its lines (the write fails with EFBIG); no mode of
// the program ends by the signal that the limit raises.
TEST_F(ServiceShellTest, EveryModeGoesOnWhenTheLogCannotGrow) {
    Install();
    const std::string full(64 * 1024, 'x');  // beyond the limit below, whatever unit the shell counts in
    shell_test::WriteWholeFile(dir_.Path() + "nolix.log", full);
    // The shell passes the limit on with the signal's default action.
    const std::vector<std::string> limited{"-c", "ulimit -f 8 && exec \"$0\" \"$@\"", dir_.Program()};
    const auto withLimit = [&](const std::string& argument) {
        std::vector<std::string> arguments = limited;
        arguments.push_back(argument);
        return arguments;
    };
    ClientLibrary client;
    ASSERT_TRUE(client.Loaded());

    auto arguments = withLimit("-xmlgen");
    arguments.push_back("time:800");
    EXPECT_EQ(kExitDone, RunProgram("/bin/sh", arguments).exitCode);
    EXPECT_EQ("800", shell_test::ReadElementAttributes(dir_.ParamFile())["server"]["timeout"]);

    {
        shell_test::RunningProgram debug("/bin/sh", withLimit("-debug"));
        ASSERT_TRUE(debug.ReadUntil("Debugging Trevik comm gateway.\n"));
        EXPECT_EQ(std::to_string(port_), WaitForGateway(client));
        ASSERT_EQ(0, kill(debug.Pid(), SIGTERM));
        EXPECT_EQ(kExitDone, debug.Wait());
    }
    {
        shell_test::RunningProgram console("/bin/sh", withLimit("-console"));
        EXPECT_EQ(kExitDone, console.Wait());
        const std::vector<pid_t> servers = shell_test::ProcessesRunning(dir_.Program());
        ASSERT_EQ(1u, servers.size());
        shell_test::KillAtEnd cleanup(servers[0]);
        EXPECT_EQ(std::to_string(port_), client.ReadPort(port_));
        ASSERT_EQ(0, kill(servers[0], SIGTERM));
        ASSERT_TRUE(scm_test::WaitForProcessEnd(servers[0]));
        cleanup.Release();
    }
    EXPECT_EQ(full, dir_.Log());  // every line was lost

    // The service starts without the limit; it gets it once it runs.
    scm::ServiceHandle service = OpenNolix();
    StartAndWaitRunning(service);
    const pid_t pid = ServicePid(service);
    const std::string started = dir_.Log();
    const rlimit limit{8192, 8192};
    ASSERT_EQ(0, prlimit(pid, RLIMIT_FSIZE, &limit, nullptr));
    EXPECT_EQ(std::to_string(port_), client.ReadPort(port_));
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.Control(scm::SERVICE_CONTROL_STOP, status));
    ASSERT_EQ(scm::SERVICE_STOPPED, scm_test::WaitForServiceState(service, scm::SERVICE_STOPPED).back());
    ASSERT_EQ(0u, service.QueryStatus(status));
    EXPECT_EQ(0u, status.win32ExitCode);
    ASSERT_TRUE(scm_test::WaitForProcessEnd(pid));
    EXPECT_EQ(started, dir_.Log());
    EXPECT_NE(std::string::npos, RunProgram(dir_.Program(), {"-remove"}).output.find("removed.\n"));
}

}  // namespace
