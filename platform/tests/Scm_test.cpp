// The service manager: records, start, states, controls, crash, deletion, and the dispatcher's refusal.
//
// The service that the manager starts is this test program itself: started by the manager (no
// arguments, NOLIX_SCM_SERVICE and NOLIX_SCM_TEST_SERVICE set) it runs a small test service before
// main and never reaches the tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/SysError.h"
#include "platform/scm/ScmCommand.h"
#include "platform/scm/ScmDispatcher.h"
#include "platform/scm/ScmManager.h"
#include "platform/scm/ScmStatus.h"
#include "platform/tests/ScmTestSupport.h"

namespace {

constexpr const char* kTestServiceName = "scmtest";
constexpr const char* kSecondTestServiceName = "scmtest2";
// How long a service in the mode "stuck-stopping" keeps rewriting STOP_PENDING before it stops.
constexpr auto kStuckStoppingFor = std::chrono::seconds(10);
// How long a service in the mode "climbing-start" raises its checkpoint before it runs, and the time
// without progress its waiters are given: the start lasts several times that.
constexpr auto kClimbingStartFor = std::chrono::seconds(6);
constexpr auto kClimbingStartResponse = std::chrono::seconds(2);

// ---- The test service

struct TestService {
    std::mutex mutex;
    std::condition_variable stopRequested;
    bool stop = false;
    uint32_t state = scm::SERVICE_START_PENDING;
};

TestService& Service() {
    static TestService service;
    return service;
}

void Report(uint32_t state) {
    const uint32_t accepted = state == scm::SERVICE_START_PENDING ? 0 : scm::SERVICE_ACCEPT_STOP;
    scm::SetServiceStatus({scm::SERVICE_WIN32_OWN_PROCESS, state, accepted, 0, 0, 0, 0});
    Service().state = state;
}

void OnControl(uint32_t control) {
    std::lock_guard<std::mutex> lock(Service().mutex);
    if (control == scm::SERVICE_CONTROL_STOP) {
        Report(scm::SERVICE_STOP_PENDING);
        Service().stop = true;
        Service().stopRequested.notify_all();
    } else {
        Report(Service().state);
    }
}

// What the started process saw of its start, for the test to check. Written before the dispatcher
// runs, so it is complete once Start has returned.
void WriteFacts() {
    auto target = [](int fd) {
        char buffer[256] = {};
        const ssize_t n =
            readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer - 1);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    };
    std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
    const std::string arguments((std::istreambuf_iterator<char>(commandLine)),
                                std::istreambuf_iterator<char>());
    const std::string path = std::string(getenv("NOLIX_SCM_SERVICE")) + "/facts";
    {
        std::ofstream facts(path + ".new");
        facts << "pid=" << getpid() << "\n"
              << "argc=" << std::count(arguments.begin(), arguments.end(), '\0') << "\n"
              << "session=" << getsid(0) << "\n"
              << "stdin=" << target(0) << "\nstdout=" << target(1) << "\nstderr=" << target(2) << "\n";
    }
    std::rename((path + ".new").c_str(), path.c_str());
}

void TestServiceMain(uint32_t argc, char** argv) {
    scm::RegisterServiceCtrlHandler(argv[0], OnControl);
    const std::string mode = getenv("NOLIX_SCM_TEST_SERVICE");
    if (mode == "slow-start") {
        // A start that takes a while: until it reports RUNNING, the service takes no stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (mode == "climbing-start") {
        // A long start that shows its progress: a new checkpoint every few milliseconds, for far longer
        // than a wait gives a service that shows none.
        const auto until = std::chrono::steady_clock::now() + kClimbingStartFor;
        for (uint32_t checkPoint = 1; std::chrono::steady_clock::now() < until; ++checkPoint) {
            scm::SetServiceStatus(
                {scm::SERVICE_WIN32_OWN_PROCESS, scm::SERVICE_START_PENDING, 0, 0, 0, checkPoint, 3000});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    {
        std::lock_guard<std::mutex> lock(Service().mutex);
        Report(scm::SERVICE_RUNNING);
    }
    if (mode == "crash") {
        raise(SIGKILL);
    }
    std::unique_lock<std::mutex> lock(Service().mutex);
    Service().stopRequested.wait(lock, [] { return Service().stop; });
    if (mode == "stuck-stopping") {
        // Rewrites its record again and again without any progress: the same state, the same checkpoint.
        const auto until = std::chrono::steady_clock::now() + kStuckStoppingFor;
        while (std::chrono::steady_clock::now() < until) {
            Report(scm::SERVICE_STOP_PENDING);
            Service().stopRequested.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    Report(scm::SERVICE_STOPPED);
    if (mode == "linger") {
        // A slow clean-up after the report: the process outlives its STOPPED for a while.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

int RunAsTestServiceWhenStarted() {
    if (getenv("NOLIX_SCM_SERVICE") == nullptr || getenv("NOLIX_SCM_TEST_SERVICE") == nullptr) {
        return 0;
    }
    WriteFacts();
    const scm::ServiceTableEntry table[] = {
        {kTestServiceName, TestServiceMain}, {kSecondTestServiceName, TestServiceMain}, {nullptr, nullptr}};
    _exit(scm::StartServiceCtrlDispatcher(table) ? 0 : 1);
}

const int kRunAsService = RunAsTestServiceWhenStarted();

// ---- Helpers

std::string ThisProgram() {
    char buffer[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return std::string(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

std::map<std::string, std::string> ReadFacts(const std::string& recordDirectory) {
    std::map<std::string, std::string> facts;
    std::ifstream in(recordDirectory + "/facts");
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            facts[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return facts;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

class ScmTest : public ::testing::Test {
  protected:
    void SetUp() override {
        (void)kRunAsService;
        ASSERT_EQ(0u, scm::ServiceManager::Open(scm::ManagerAccess::Change, manager_));
    }
    void TearDown() override { unsetenv("NOLIX_SCM_TEST_SERVICE"); }

    scm::ServiceConfig Config(const std::string& binaryPath, const char* name = kTestServiceName) const {
        scm::ServiceConfig config;
        config.serviceName = name;
        config.displayName = "Test service";
        config.description = "line one\nline two with a \\ backslash";
        config.binaryPath = binaryPath;
        config.startType = scm::SERVICE_AUTO_START;
        return config;
    }

    // Installs this program as the test service and starts it in the given mode.
    scm::ServiceHandle StartTestService(const char* mode, const char* name = kTestServiceName) {
        setenv("NOLIX_SCM_TEST_SERVICE", mode, 1);
        scm::ServiceHandle service;
        EXPECT_EQ(0u, manager_.CreateService(Config(ThisProgram(), name), service));
        EXPECT_EQ(0u, service.Start());
        return service;
    }

    // Runs a nolixsc command line in this process: exit code and output.
    static scm_test::ChildOutcome Nolixsc(const std::vector<std::string>& arguments,
                                          const scm::CommandTimes& times = {}) {
        std::ostringstream out;
        const int exitCode = scm::RunScmCommand(arguments, out, times);
        return {exitCode, out.str()};
    }

    pid_t ServicePid(const scm::ServiceHandle& service) const {
        return static_cast<pid_t>(std::stol(ReadFacts(service.RecordDirectory())["pid"]));
    }

    scm_test::ScopedScmRoot root_;
    scm::ServiceManager manager_;
};

// ---- Records

TEST_F(ScmTest, ConfigurationIsStoredAndReadBackExactly) {
    scm::ServiceHandle service;
    ASSERT_EQ(0u, manager_.CreateService(Config("/opt/nolix/bin/nolix"), service));

    scm::ServiceHandle opened;
    ASSERT_EQ(0u, manager_.OpenService(kTestServiceName, opened));
    scm::ServiceConfig read;
    ASSERT_EQ(0u, opened.QueryConfig(read));
    EXPECT_EQ(kTestServiceName, read.serviceName);
    EXPECT_EQ("Test service", read.displayName);
    EXPECT_EQ("line one\nline two with a \\ backslash", read.description);
    EXPECT_EQ("/opt/nolix/bin/nolix", read.binaryPath);
    EXPECT_EQ(scm::SERVICE_AUTO_START, read.startType);
    EXPECT_EQ(scm::SERVICE_WIN32_OWN_PROCESS, read.serviceType);

    ASSERT_EQ(0u, opened.ChangeDescription("Új leírás"));
    ASSERT_EQ(0u, service.QueryConfig(read));
    EXPECT_EQ("Új leírás", read.description);
    EXPECT_EQ("/opt/nolix/bin/nolix", read.binaryPath);
}

TEST_F(ScmTest, ManagerCallsGiveTheWindowsErrorNumbers) {
    scm::ServiceHandle service;
    EXPECT_EQ(scm::ERROR_SERVICE_DOES_NOT_EXIST, manager_.OpenService(kTestServiceName, service));
    EXPECT_EQ(scm::ERROR_SERVICE_DOES_NOT_EXIST, static_cast<uint32_t>(errno));
    EXPECT_FALSE(service.IsOpen());

    ASSERT_EQ(0u, manager_.CreateService(Config("/bin/true"), service));
    scm::ServiceHandle second;
    EXPECT_EQ(scm::ERROR_SERVICE_EXISTS, manager_.CreateService(Config("/bin/true"), second));

    scm::ServiceStatus status{};
    EXPECT_EQ(scm::ERROR_SERVICE_NOT_ACTIVE, service.Control(scm::SERVICE_CONTROL_STOP, status));
    EXPECT_EQ(scm::SERVICE_STOPPED, status.currentState);
    EXPECT_EQ(scm::ERROR_INVALID_SERVICE_CONTROL, service.Control(2, status));

    EXPECT_EQ(0u, service.Delete());
    EXPECT_EQ(scm::ERROR_SERVICE_DOES_NOT_EXIST, service.Delete());
    EXPECT_EQ(scm::ERROR_SERVICE_DOES_NOT_EXIST, service.QueryStatus(status));
    EXPECT_EQ(scm::ERROR_SERVICE_DOES_NOT_EXIST, manager_.OpenService(kTestServiceName, service));
    EXPECT_FALSE(std::filesystem::exists(root_.Path() + "/" + kTestServiceName));

    EXPECT_EQ("The specified service does not exist as an installed service.",
              platform::SystemErrorText(1060));
}

TEST_F(ScmTest, NamesAndPathsThatCannotBeARecordAreRefused) {
    for (const char* name : {"", ".", "..", "a/b", "../escape", "tab\tname"}) {
        scm::ServiceConfig config = Config("/bin/true");
        config.serviceName = name;
        scm::ServiceHandle service;
        EXPECT_EQ(static_cast<uint32_t>(EINVAL), manager_.CreateService(config, service)) << name;
        EXPECT_EQ(static_cast<uint32_t>(EINVAL), manager_.OpenService(name, service)) << name;
    }
    scm::ServiceHandle service;
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), manager_.CreateService(Config("bin/true"), service));
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), manager_.CreateService(Config(""), service));
}

TEST_F(ScmTest, ReadAccessToAMissingRootFindsNoServiceAndCreatesNothing) {
    const std::string missing = root_.Path() + "/not/there";
    setenv("NOLIX_SCM_ROOT", missing.c_str(), 1);
    scm::ServiceManager reader;
    ASSERT_EQ(0u, scm::ServiceManager::Open(scm::ManagerAccess::Read, reader));
    scm::ServiceHandle service;
    EXPECT_EQ(scm::ERROR_SERVICE_DOES_NOT_EXIST, reader.OpenService("nolix", service));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// A status file is written by another process and may be anything; it never reads as a live service.
TEST_F(ScmTest, DamagedOrStaleStatusReadsAsStopped) {
    scm::ServiceHandle service;
    ASSERT_EQ(0u, manager_.CreateService(Config("/bin/true"), service));
    const std::string statusPath = service.RecordDirectory() + "/status";
    struct Case {
        const char* text;
        uint32_t exitCode;
    };
    const Case cases[] = {
        {"", 0},
        {"garbage\n\x01\x02", 0},
        {"state=4\n", 0},                         // no pid
        {"state=99\npid=1\n", 0},                 // no such state
        {"state=4\npid=-3\n", 0},                 // not a number
        {"state=4\npid=99999999999999999\n", 0},  // out of range
        // A well-formed RUNNING whose process is gone (nobody holds the lock): it crashed.
        {"state=4\npid=1\ncontrols_accepted=1\n", scm::ERROR_PROCESS_ABORTED},
        {"state=1\npid=1\nwin32_exit_code=0\nservice_exit_code=3\n", 0},
    };
    for (const Case& c : cases) {
        WriteFile(statusPath, c.text);
        scm::ServiceStatus status{};
        ASSERT_EQ(0u, service.QueryStatus(status)) << c.text;
        EXPECT_EQ(scm::SERVICE_STOPPED, status.currentState) << c.text;
        EXPECT_EQ(c.exitCode, status.win32ExitCode) << c.text;
        EXPECT_EQ(0u, status.controlsAccepted) << c.text;
        EXPECT_EQ(scm::ERROR_SERVICE_NOT_ACTIVE, service.Control(scm::SERVICE_CONTROL_INTERROGATE, status));
    }
}

// ---- Running services

TEST_F(ScmTest, StartedServiceRunsDetachedAndStopsOnControl) {
    scm::ServiceHandle service = StartTestService("run");
    const auto states = scm_test::WaitForServiceState(service, scm::SERVICE_RUNNING);
    ASSERT_EQ(scm::SERVICE_RUNNING, states.back());
    EXPECT_TRUE(states.front() == scm::SERVICE_START_PENDING || states.front() == scm::SERVICE_RUNNING);

    auto facts = ReadFacts(service.RecordDirectory());
    EXPECT_EQ("1", facts["argc"]);  // the program got no arguments
    // A session of its own, whose leader has gone: it can never get a controlling terminal.
    EXPECT_NE(std::to_string(getsid(0)), facts["session"]);
    EXPECT_NE(facts["pid"], facts["session"]);
    EXPECT_EQ("/dev/null", facts["stdin"]);
    EXPECT_EQ("/dev/null", facts["stdout"]);
    EXPECT_EQ("/dev/null", facts["stderr"]);
    EXPECT_NE(std::to_string(getpid()), facts["pid"]);

    EXPECT_EQ(scm::ERROR_SERVICE_ALREADY_RUNNING, service.Start());

    // Anyone may read the state; only the service's user may control it.
    struct stat info {};
    ASSERT_EQ(0, stat((service.RecordDirectory() + "/status").c_str(), &info));
    EXPECT_EQ(0644u, info.st_mode & 0777);
    ASSERT_EQ(0, stat((service.RecordDirectory() + "/control").c_str(), &info));
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(0600u, info.st_mode & 0777);

    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.Control(scm::SERVICE_CONTROL_INTERROGATE, status));
    EXPECT_EQ(scm::SERVICE_RUNNING, status.currentState);
    EXPECT_EQ(scm::SERVICE_ACCEPT_STOP, status.controlsAccepted);

    ASSERT_EQ(0u, service.Control(scm::SERVICE_CONTROL_STOP, status));
    EXPECT_TRUE(status.currentState == scm::SERVICE_STOP_PENDING ||
                status.currentState == scm::SERVICE_STOPPED);
    EXPECT_EQ(scm::SERVICE_STOPPED, scm_test::WaitForServiceState(service, scm::SERVICE_STOPPED).back());
    ASSERT_EQ(0u, service.QueryStatus(status));
    EXPECT_EQ(0u, status.win32ExitCode);
    EXPECT_EQ(scm::ERROR_SERVICE_NOT_ACTIVE, service.Control(scm::SERVICE_CONTROL_STOP, status));

    // It starts again after a stop.
    ASSERT_TRUE(scm_test::WaitForProcessEnd(ServicePid(service)));
    ASSERT_EQ(0u, service.Start());
    EXPECT_EQ(scm::SERVICE_RUNNING, scm_test::WaitForServiceState(service, scm::SERVICE_RUNNING).back());
    ASSERT_EQ(0u, service.Control(scm::SERVICE_CONTROL_STOP, status));
    EXPECT_TRUE(scm_test::WaitForProcessEnd(ServicePid(service)));
}

// A client that connects to the control socket and sends nothing is dropped after a short wait, so the
// control queued behind it is still served.
TEST_F(ScmTest, SilentControlClientDoesNotHoldUpTheControlsBehindIt) {
    scm::ServiceHandle service = StartTestService("run");
    ASSERT_EQ(scm::SERVICE_RUNNING, scm_test::WaitForServiceState(service, scm::SERVICE_RUNNING).back());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = service.RecordDirectory() + "/control";
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    ASSERT_EQ(0, connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address));

    scm::ServiceStatus status{};
    EXPECT_EQ(0u, service.Control(scm::SERVICE_CONTROL_INTERROGATE, status));
    EXPECT_EQ(scm::SERVICE_RUNNING, status.currentState);
    close(silent);

    ASSERT_EQ(0u, service.Control(scm::SERVICE_CONTROL_STOP, status));
    EXPECT_TRUE(scm_test::WaitForProcessEnd(ServicePid(service)));
}

TEST_F(ScmTest, AStartWaitsForAStoppedServiceWhoseProcessIsStillEnding) {
    scm::ServiceHandle service = StartTestService("linger");
    ASSERT_EQ(scm::SERVICE_RUNNING, scm_test::WaitForServiceState(service, scm::SERVICE_RUNNING).back());
    const pid_t first = ServicePid(service);
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.Control(scm::SERVICE_CONTROL_STOP, status));
    ASSERT_EQ(scm::SERVICE_STOPPED, scm_test::WaitForServiceState(service, scm::SERVICE_STOPPED).back());

    setenv("NOLIX_SCM_TEST_SERVICE", "run", 1);
    ASSERT_EQ(0u, service.Start());
    EXPECT_NE(first, ServicePid(service));
    EXPECT_EQ(scm::SERVICE_RUNNING, scm_test::WaitForServiceState(service, scm::SERVICE_RUNNING).back());
    ASSERT_EQ(0u, service.Control(scm::SERVICE_CONTROL_STOP, status));
    EXPECT_TRUE(scm_test::WaitForProcessEnd(ServicePid(service)));
}

TEST_F(ScmTest, CrashedServiceReadsAsStoppedAndStartsAgain) {
    scm::ServiceHandle service = StartTestService("crash");
    ASSERT_TRUE(scm_test::WaitForProcessEnd(ServicePid(service)));
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.QueryStatus(status));
    EXPECT_EQ(scm::SERVICE_STOPPED, status.currentState);
    EXPECT_EQ(scm::ERROR_PROCESS_ABORTED, status.win32ExitCode);
    EXPECT_EQ(scm::ERROR_SERVICE_NOT_ACTIVE, service.Control(scm::SERVICE_CONTROL_STOP, status));

    setenv("NOLIX_SCM_TEST_SERVICE", "run", 1);
    ASSERT_EQ(0u, service.Start());
    EXPECT_EQ(scm::SERVICE_RUNNING, scm_test::WaitForServiceState(service, scm::SERVICE_RUNNING).back());
    ASSERT_EQ(0u, service.Control(scm::SERVICE_CONTROL_STOP, status));
    EXPECT_TRUE(scm_test::WaitForProcessEnd(ServicePid(service)));
}

TEST_F(ScmTest, DeletingARunningServiceMarksItAndItsEndRemovesTheRecord) {
    scm::ServiceHandle service = StartTestService("run");
    ASSERT_EQ(scm::SERVICE_RUNNING, scm_test::WaitForServiceState(service, scm::SERVICE_RUNNING).back());
    const pid_t pid = ServicePid(service);

    ASSERT_EQ(0u, service.Delete());
    EXPECT_EQ(scm::ERROR_SERVICE_MARKED_FOR_DELETE, service.Delete());
    EXPECT_EQ(scm::ERROR_SERVICE_MARKED_FOR_DELETE, service.Start());
    scm::ServiceHandle again;
    EXPECT_EQ(scm::ERROR_SERVICE_MARKED_FOR_DELETE, manager_.CreateService(Config("/bin/true"), again));

    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.Control(scm::SERVICE_CONTROL_STOP, status));
    ASSERT_TRUE(scm_test::WaitForProcessEnd(pid));
    EXPECT_FALSE(std::filesystem::exists(service.RecordDirectory()));
    EXPECT_EQ(scm::ERROR_SERVICE_DOES_NOT_EXIST, manager_.OpenService(kTestServiceName, again));
    EXPECT_EQ(0u, manager_.CreateService(Config("/bin/true"), again));
}

TEST_F(ScmTest, StartOfAProgramThatIsNoServiceFails) {
    scm::ServiceHandle service;
    ASSERT_EQ(0u, manager_.CreateService(Config("/bin/true"), service));
    // It ran and ended without connecting a dispatcher.
    EXPECT_EQ(scm::ERROR_SERVICE_REQUEST_TIMEOUT, service.Start());
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.QueryStatus(status));
    EXPECT_EQ(scm::SERVICE_STOPPED, status.currentState);

    ASSERT_EQ(0u, service.Delete());
    ASSERT_EQ(0u, manager_.CreateService(Config(root_.Path() + "/missing-program"), service));
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), service.Start());
}

// ---- nolixsc with running services

TEST_F(ScmTest, ShutdownStopsEveryRunningServiceAndLeavesTheOthersAlone) {
    const scm::ServiceHandle first = StartTestService("run");
    const scm::ServiceHandle second = StartTestService("run", kSecondTestServiceName);
    scm::ServiceHandle idle;
    ASSERT_EQ(0u, manager_.CreateService(Config("/bin/true", "idle"), idle));
    ASSERT_EQ(scm::SERVICE_RUNNING, scm_test::WaitForServiceState(first, scm::SERVICE_RUNNING).back());
    ASSERT_EQ(scm::SERVICE_RUNNING, scm_test::WaitForServiceState(second, scm::SERVICE_RUNNING).back());

    const scm_test::ChildOutcome shutdown = Nolixsc({"shutdown"});
    EXPECT_EQ(0, shutdown.exitCode);
    EXPECT_EQ("scmtest: STOPPED\nscmtest2: STOPPED\n", shutdown.output);
    for (const scm::ServiceHandle* service : {&first, &second}) {
        EXPECT_TRUE(scm_test::WaitForProcessEnd(ServicePid(*service)));
        scm::ServiceStatus status{};
        ASSERT_EQ(0u, service->QueryStatus(status));
        EXPECT_EQ(scm::SERVICE_STOPPED, status.currentState);
        EXPECT_EQ(0u, status.win32ExitCode);  // stopped by its own report, not killed
    }
    // Nothing runs: nothing to do.
    const scm_test::ChildOutcome again = Nolixsc({"shutdown"});
    EXPECT_EQ(0, again.exitCode);
    EXPECT_EQ("", again.output);
}

// A service still starting at shutdown cannot take a stop yet: it is waited for and then stopped.
TEST_F(ScmTest, ShutdownStopsAServiceThatIsStillStarting) {
    const scm::ServiceHandle service = StartTestService("slow-start");
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.QueryStatus(status));
    ASSERT_EQ(scm::SERVICE_START_PENDING, status.currentState);

    const scm_test::ChildOutcome shutdown = Nolixsc({"shutdown"});
    EXPECT_EQ(0, shutdown.exitCode);
    EXPECT_EQ("scmtest: STOPPED\n", shutdown.output);
    EXPECT_TRUE(scm_test::WaitForProcessEnd(ServicePid(service)));
}

// A service that rewrites its record without progress is given up within the bound, however often it
// writes; the shutdown's bound for all services holds however patient the single wait is.
TEST_F(ScmTest, WaitsGiveUpWhenTheStateStaysTheSameThoughTheRecordIsRewritten) {
    const scm::ServiceHandle service = StartTestService("stuck-stopping");
    ASSERT_EQ(scm::SERVICE_RUNNING, scm_test::WaitForServiceState(service, scm::SERVICE_RUNNING).back());
    const std::string timedOut =
        "scmtest: stop failed - The service did not respond to the start or control request in a timely "
        "fashion. (1053)\n";
    struct Case {
        std::vector<std::string> arguments;
        scm::CommandTimes times;
    } cases[] = {
        {{"stop", kTestServiceName}, {std::chrono::milliseconds(300), std::chrono::seconds(60)}},
        {{"shutdown"}, {std::chrono::seconds(60), std::chrono::milliseconds(300)}},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const scm_test::ChildOutcome outcome = Nolixsc(c.arguments, c.times);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(scm::kCommandFailed, outcome.exitCode) << c.arguments[0];
        EXPECT_EQ(timedOut, outcome.output);
        // Well inside the time the service goes on rewriting its record.
        EXPECT_LT(took, kStuckStoppingFor / 2) << c.arguments[0];
        scm::ServiceStatus status{};
        ASSERT_EQ(0u, service.QueryStatus(status));
        EXPECT_EQ(scm::SERVICE_STOP_PENDING, status.currentState);
    }
    kill(ServicePid(service), SIGKILL);
    EXPECT_TRUE(scm_test::WaitForProcessEnd(ServicePid(service)));
}

// A start that lasts far longer than a wait gives a service without progress, but raises its
// checkpoint all the while, is waited for to its end and reported RUNNING.
TEST_F(ScmTest, AStartThatKeepsRaisingItsCheckpointIsWaitedFor) {
    setenv("NOLIX_SCM_TEST_SERVICE", "climbing-start", 1);
    scm::ServiceHandle service;
    ASSERT_EQ(0u, manager_.CreateService(Config(ThisProgram()), service));
    const scm_test::ChildOutcome start =
        Nolixsc({"start", kTestServiceName}, {kClimbingStartResponse, std::chrono::seconds(60)});
    EXPECT_EQ(0, start.exitCode) << start.output;
    EXPECT_EQ("scmtest: RUNNING (process id " + std::to_string(ServicePid(service)) + ")\n", start.output);
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.QueryStatus(status));
    EXPECT_EQ(scm::SERVICE_RUNNING, status.currentState);
    const pid_t pid = ServicePid(service);
    EXPECT_EQ(0, Nolixsc({"stop", kTestServiceName}).exitCode);
    EXPECT_TRUE(scm_test::WaitForProcessEnd(pid));
}

// Two boots at the same time: the second one finds the service started by the first, which is what it
// was asked for.
TEST_F(ScmTest, TwoBootsAtOnceBothSucceedAndStartTheServiceOnce) {
    setenv("NOLIX_SCM_TEST_SERVICE", "run", 1);
    scm::ServiceHandle service;
    ASSERT_EQ(0u, manager_.CreateService(Config(ThisProgram()), service));
    scm_test::ChildOutcome outcomes[2];
    {
        std::mutex mutex;
        std::condition_variable ready;
        int waiting = 0;
        auto boot = [&](scm_test::ChildOutcome& outcome) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++waiting;
                ready.notify_all();
                ready.wait(lock, [&] { return waiting == 2; });
            }
            outcome = Nolixsc({"boot"});
        };
        std::thread one(boot, std::ref(outcomes[0]));
        std::thread two(boot, std::ref(outcomes[1]));
        one.join();
        two.join();
    }
    for (const scm_test::ChildOutcome& outcome : outcomes) {
        EXPECT_EQ(0, outcome.exitCode) << outcome.output;
        EXPECT_EQ(0u, outcome.output.find("scmtest: ")) << outcome.output;
    }
    ASSERT_EQ(scm::SERVICE_RUNNING, scm_test::WaitForServiceState(service, scm::SERVICE_RUNNING).back());
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.Control(scm::SERVICE_CONTROL_STOP, status));
    EXPECT_TRUE(scm_test::WaitForProcessEnd(ServicePid(service)));
}

TEST_F(ScmTest, AStopWithoutPermissionOnTheControlSocketIsAccessDenied) {
    const scm::ServiceHandle service = StartTestService("run");
    ASSERT_EQ(scm::SERVICE_RUNNING, scm_test::WaitForServiceState(service, scm::SERVICE_RUNNING).back());
    // Another user may read the records but not send controls.
    ASSERT_EQ(0, chmod(root_.Path().c_str(), 0755));
    const auto outcome = scm_test::RunAsNobody([&](std::ostream& out) {
        scm::ServiceStatus status{};
        out << service.Control(scm::SERVICE_CONTROL_STOP, status) << "\n";
        return scm::RunScmCommand({"stop", kTestServiceName}, out);
    });
    if (!outcome) {
        GTEST_SKIP() << "needs root to run a manager as another user";
    }
    EXPECT_EQ(scm::kCommandFailed, outcome->exitCode);
    EXPECT_EQ("13\nscmtest: stop failed - Permission denied (13)\n", outcome->output);
    scm::ServiceStatus status{};
    ASSERT_EQ(0u, service.QueryStatus(status));
    EXPECT_EQ(scm::SERVICE_RUNNING, status.currentState);
    ASSERT_EQ(0u, service.Control(scm::SERVICE_CONTROL_STOP, status));
    EXPECT_TRUE(scm_test::WaitForProcessEnd(ServicePid(service)));
}

// A status file damaged by hand says nothing of a live service's state: it is reported as damaged, and
// a stop still reaches the service, whose next report mends the record.
// A record that cannot be read at all (a directory in its place, or a file beyond the size a record
// may have, though its lines are sound) is damaged too, not a service still connecting. (No report can
// replace a directory: a damaged file takes its place before the stop.)
TEST_F(ScmTest, ALiveServiceWithADamagedStatusRecordIsReportedAndStillStops) {
    const auto writeText = [](const char* text) {
        return [text](const std::string& path, pid_t) { WriteFile(path, text); };
    };
    const struct {
        const char* name;
        std::function<void(const std::string& path, pid_t pid)> damage;
        bool directory = false;
    } cases[] = {
        {"garbage", writeText("garbage\n")},
        {"no pid", writeText("state=4\n")},
        {"unknown state", writeText("state=99\npid=1\n")},
        {"empty", writeText("")},
        {"a directory",
         [](const std::string& path, pid_t) {
             std::remove(path.c_str());
             ASSERT_EQ(0, mkdir(path.c_str(), 0755));
         },
         true},
        {"oversized",
         [](const std::string& path, pid_t pid) {
             WriteFile(path, "state=4\npid=" + std::to_string(pid) +
                                 "\ncontrols_accepted=1\nnote=" + std::string(128 * 1024, 'x') + "\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const scm::ServiceHandle service = StartTestService("run");
        ASSERT_EQ(scm::SERVICE_RUNNING, scm_test::WaitForServiceState(service, scm::SERVICE_RUNNING).back());
        const pid_t pid = ServicePid(service);
        c.damage(service.RecordDirectory() + "/status", pid);

        scm::ServiceStatus status{};
        EXPECT_EQ(scm::ERROR_FILE_CORRUPT, service.QueryStatus(status));
        const scm_test::ChildOutcome query = Nolixsc({"query", kTestServiceName});
        EXPECT_EQ(scm::kCommandFailed, query.exitCode);
        EXPECT_EQ(
            "scmtest: query failed - its status record is damaged: The file or directory is corrupted and "
            "unreadable. (1392)\n",
            query.output);

        if (c.directory) {
            rmdir((service.RecordDirectory() + "/status").c_str());
            WriteFile(service.RecordDirectory() + "/status", "garbage\n");
        }
        const scm_test::ChildOutcome stop = Nolixsc({"stop", kTestServiceName});
        EXPECT_EQ(0, stop.exitCode);
        EXPECT_EQ("scmtest: STOPPED\n", stop.output);
        if (stop.exitCode != 0) {
            kill(pid, SIGKILL);  // the service must not outlive the test
        }
        EXPECT_TRUE(scm_test::WaitForProcessEnd(pid));
        ASSERT_EQ(0u, service.Delete());
    }
}

// ---- The dispatcher

TEST_F(ScmTest, DispatcherRefusesAProcessTheManagerDidNotStart) {
    const scm::ServiceTableEntry table[] = {{kTestServiceName, TestServiceMain}, {nullptr, nullptr}};
    unsetenv("NOLIX_SCM_SERVICE");
    errno = 0;
    EXPECT_FALSE(scm::StartServiceCtrlDispatcher(table));
    EXPECT_EQ(static_cast<int>(scm::ERROR_FAILED_SERVICE_CONTROLLER_CONNECT), errno);
    EXPECT_FALSE(scm::RegisterServiceCtrlHandler(kTestServiceName, OnControl));
    EXPECT_EQ(static_cast<int>(scm::ERROR_FAILED_SERVICE_CONTROLLER_CONNECT), errno);

    // A record of another service name: this program does not implement it.
    setenv("NOLIX_SCM_SERVICE", (root_.Path() + "/other").c_str(), 1);
    EXPECT_FALSE(scm::StartServiceCtrlDispatcher(table));
    EXPECT_EQ(static_cast<int>(scm::ERROR_SERVICE_NOT_IN_EXE), errno);
    unsetenv("NOLIX_SCM_SERVICE");
}

}  // namespace
