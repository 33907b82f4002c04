/*
 * Checks the gateway's process helpers against the running test process: the shared server and
 * SMTP settings, the program directory, host name, version, error texts, named-mutex wrappers and
 * service status reports. The status tests point NOLIX_SCM_SERVICE at a temporary directory, where
 * each report is written as a key=value "status" file that ReadStatus parses back. A recorder set
 * up by each fixture collects what reaches the event log. The fixture resets the status state
 * before and after each test, because the checkpoint count carries over between reports.
 */
#include "gateway/SystemFunctions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>

#include "gateway/ServiceSettings.h"
#include "nolix_version.h"
#include "platform/EventLog.h"
#include "platform/scm/ScmStatus.h"
#include "platform/tests/TempDirectory.h"

namespace {

using test_support::ScopedEnv;
using test_support::TempDirectory;

// The settings are process-wide and another test may have changed them, so the test resets them
// first; the expected values are what a reset restores.
TEST(ServiceSettings, StartValuesAndReset) {
    ResetGlobalSettings();
    const ServerSettings& server = GlobalServerSettings();
    EXPECT_EQ(server.listenPort, 39422);
    EXPECT_EQ(server.sessionTimeoutMs, 1000);
    EXPECT_EQ(server.gsmName, "UNKNOWN");
    EXPECT_EQ(server.smsSendTimeoutSeconds, 30);
    EXPECT_EQ(server.logLevel, 0);
    EXPECT_EQ(server.receiveSize, 0);
    EXPECT_EQ(server.sendSize, 0);
    EXPECT_TRUE(server.xsdPath.empty());
    EXPECT_TRUE(server.versionText.empty());
    const SmtpSettings& smtp = GlobalSmtpSettings();
    EXPECT_FALSE(smtp.mailSupport);
    EXPECT_EQ(smtp.port, 25);
    EXPECT_FALSE(smtp.authentication);
    EXPECT_FALSE(smtp.mxLookup);

    GlobalServerSettings().listenPort = 1;
    GlobalSmtpSettings().server = "mail.example";
    ResetGlobalSettings();
    EXPECT_EQ(GlobalServerSettings().listenPort, 39422);
    EXPECT_TRUE(GlobalSmtpSettings().server.empty());
}

// GlobalSmtpSettings hands out the one shared record, so a copy by value keeps its fields when the
// shared record changes later.
TEST(ServiceSettings, ASessionsCopyDoesNotFollowTheSharedRecord) {
    ResetGlobalSettings();
    GlobalSmtpSettings() = SmtpSettings{true, "relay", 587, true, "user", "secret", "LOGIN", true};
    const SmtpSettings copy = GlobalSmtpSettings();
    GlobalSmtpSettings().server = "other";
    EXPECT_EQ(copy.server, "relay");
    EXPECT_EQ(copy.port, 587);
    EXPECT_EQ(copy.authType, "LOGIN");
    EXPECT_TRUE(copy.mailSupport && copy.authentication && copy.mxLookup);
    ResetGlobalSettings();
}

// The expected directory ends in a slash, and the name is this test executable's own, without its
// directory.
TEST(SystemFunctions, ProgramDirectoryAndName) {
    ResetGlobalSettings();
    SetBaseDirectory();
    EXPECT_EQ(GlobalServerSettings().baseDirectory, std::string(NOLIX_BIN_DIR) + "/");
    EXPECT_EQ(ProgramFileName(), "gateway_SystemFunctions_test");
    ResetGlobalSettings();
}

TEST(SystemFunctions, ComputerNameIsTheHostName) {
    char expected[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating NUL even when the host name
    // is cut short.
    ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
    EXPECT_EQ(ComputerName(), expected);
}

TEST(SystemFunctions, FileVersionIsTheBuildsProjectVersion) {
    const FileVersion version = FileVersionInfo();
    EXPECT_EQ(version.major, NOLIX_VERSION_MAJOR);
    EXPECT_EQ(version.minor, NOLIX_VERSION_MINOR);
    EXPECT_EQ(version.build, NOLIX_VERSION_PATCH);
    EXPECT_EQ(version.revision, 0);
    EXPECT_EQ(FileVersion().major, -1);
}

TEST(SystemFunctions, NetworkStartedBeforeMain) {
    EXPECT_TRUE(ProcessNetStartup().Ok());
}

// The text is the system message for errno followed by its number in parentheses; LastSocketError
// returns errno itself.
TEST(SystemFunctions, ErrorTexts) {
    errno = ENOENT;
    EXPECT_EQ(LastErrorText(), "No such file or directory (2)");
    errno = ECONNRESET;
    EXPECT_EQ(LastErrorText(), "Connection reset by peer (104)");
    errno = ECONNREFUSED;
    EXPECT_EQ(LastSocketError(), ECONNREFUSED);
}

TEST(MutexWrappers, CreateCloseWithAndWithoutHandle) {
    MutexHandle none;
    // An empty handle is refused: closing reports ErrMutexHandle, while waiting and releasing
    // report ErrMutexWait.
    EXPECT_EQ(CloseMutex(none), ErrMutexHandle);
    EXPECT_EQ(MutexWait(none, 0), ErrMutexWait);
    EXPECT_EQ(MutexRelease(none), ErrMutexWait);

    MutexHandle first;
    MutexHandle second;
    ASSERT_EQ(CreateNamedMutex("wrapper_test_mutex", first), 0);
    ASSERT_EQ(CreateNamedMutex("wrapper_test_mutex", second), 0);
    // Both creations under one name share the same underlying mutex.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(MutexRelease(first), ErrMutexWait) << "not owned";
    EXPECT_EQ(MutexWait(first, 0), 0);
    // A second wait from the owning thread succeeds at once, so each wait needs its own release.
    EXPECT_EQ(MutexWait(second, 0), 0) << "recursive";
    EXPECT_EQ(MutexRelease(second), 0);
    EXPECT_EQ(MutexRelease(first), 0);
    EXPECT_EQ(CloseMutex(first), 0);
    // Closing empties the handle; the second handle stays open and is closed on its own.
    EXPECT_FALSE(first);
    EXPECT_EQ(CloseMutex(second), 0);
}

// Reads the service's status record back as key -> value.
std::map<std::string, std::string> ReadStatus(const TempDirectory& record) {
    std::map<std::string, std::string> values;
    std::ifstream in(record.File("status"));
    std::string line;
    while (std::getline(in, line)) {
        // For a line without '=', find returns npos and npos + 1 wraps to 0, so the whole line
        // becomes both key and value.
        const auto equals = line.find('=');
        values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

class ServiceStatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetServiceStatus();
        SetNoServiceManager(false);
    }
    void TearDown() override {
        ResetServiceStatus();
        SetNoServiceManager(false);
    }

    // record_ is declared before env_ because members are built in declaration order, and env_
    // reads the directory's path.
    TempDirectory record_;
    ScopedEnv env_{"NOLIX_SCM_SERVICE", record_.Path().c_str()};
    std::shared_ptr<platform::EventLogRecorder> events_ = std::make_shared<platform::EventLogRecorder>();
    platform::ScopedEventLogWriter eventScope_{events_};
};

TEST_F(ServiceStatusTest, CheckpointCountsPendingReportsAndControlsFollowTheState) {
    struct Step {
        uint32_t state;
        uint32_t exitCode;
        uint32_t waitHint;
        const char* checkpoint;
        const char* controls;
    } steps[] = {
        {scm::SERVICE_START_PENDING, 0, 3000, "1", "0"}, {scm::SERVICE_START_PENDING, 0, 3000, "2", "0"},
        {scm::SERVICE_RUNNING, 0, 0, "0", "1"},          {scm::SERVICE_STOP_PENDING, 0, 5000, "3", "1"},
        {scm::SERVICE_STOPPED, 1067, 0, "0", "1"},
    };
    // The checkpoint rises only on pending reports and RUNNING does not reset the count: 1, 2, 0
    // for RUNNING, 3 for STOP_PENDING, 0 for STOPPED. controls_accepted is 0 only while the start
    // is pending.
    for (const Step& step : steps) {
        ASSERT_TRUE(ReportServiceStatus(step.state, step.exitCode, step.waitHint));
        std::map<std::string, std::string> status = ReadStatus(record_);
        EXPECT_EQ(status["state"], std::to_string(step.state));
        EXPECT_EQ(status["checkpoint"], step.checkpoint) << step.state;
        EXPECT_EQ(status["controls_accepted"], step.controls) << step.state;
        EXPECT_EQ(status["win32_exit_code"], std::to_string(step.exitCode));
        EXPECT_EQ(status["wait_hint"], std::to_string(step.waitHint));
        EXPECT_EQ(status["service_exit_code"], "0");
        EXPECT_EQ(status["service_type"], "16");
    }
    EXPECT_TRUE(events_->Records().empty());
}

TEST_F(ServiceStatusTest, WithoutServiceManagerReportsSucceedUnsent) {
    // With the service manager switched off, a report succeeds even with NOLIX_SCM_SERVICE unset,
    // and event errors are dropped.
    SetNoServiceManager(true);
    ScopedEnv noRecord("NOLIX_SCM_SERVICE", nullptr);
    EXPECT_TRUE(ReportServiceStatus(scm::SERVICE_RUNNING, 0, 0));
    ReportEventError("ignored");
    EXPECT_TRUE(events_->Records().empty());
}

TEST_F(ServiceStatusTest, AFailedReportGoesToTheEventLog) {
    ScopedEnv noRecord("NOLIX_SCM_SERVICE", nullptr);
    // With no record directory the report fails and logs one record: the source, EINVAL's number
    // and the failed call's name.
    EXPECT_FALSE(ReportServiceStatus(scm::SERVICE_RUNNING, 0, 0));
    const platform::EventRecord expected{"nolix",
                                         {"nolix error: " + std::to_string(EINVAL), "SetServiceStatus"}};
    ASSERT_EQ(events_->Records().size(), 1u);
    EXPECT_EQ(events_->Records()[0], expected);
}

TEST_F(ServiceStatusTest, EventErrorCarriesTheLastErrorNumber) {
    // The record's first string carries errno as it stood when ReportEventError ran.
    errno = EACCES;
    ReportEventError("StartServiceCtrlDispatcher failed.");
    const platform::EventRecord expected{
        "nolix", {"nolix error: " + std::to_string(EACCES), "StartServiceCtrlDispatcher failed."}};
    ASSERT_EQ(events_->Records().size(), 1u);
    EXPECT_EQ(events_->Records()[0], expected);
}

}  // namespace
