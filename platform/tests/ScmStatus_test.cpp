/*
 * Checks SetServiceStatus from the service side. NOLIX_SCM_SERVICE names the record directory, and
 * each report becomes key=value lines in its status file. A later report replaces the earlier one
 * and leaves no temporary file. An unset or empty variable fails with EINVAL, and a directory that
 * does not exist fails with ENOENT.
 */
#include "platform/scm/ScmStatus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/tests/TempDirectory.h"

namespace {

using test_support::ScopedEnv;
using test_support::TempDirectory;

// Splits each line at its first '='; a line without one maps to "<no '='>", so a malformed line
// shows up in the comparison instead of being skipped. A repeated key keeps its last value.
std::map<std::string, std::string> ReadRecord(const std::string& path) {
    std::map<std::string, std::string> record;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        record[line.substr(0, equals)] = equals == std::string::npos ? "<no '='>" : line.substr(equals + 1);
    }
    return record;
}

TEST(ScmStatus, WritesEveryFieldAsKeyValueLines) {
    TempDirectory record;
    ScopedEnv env("NOLIX_SCM_SERVICE", record.Path().c_str());
    // Every field gets a different value, so a field written under another field's key makes the
    // comparison fail.
    const scm::ServiceStatus status{scm::SERVICE_WIN32_OWN_PROCESS,
                                    scm::SERVICE_STOP_PENDING,
                                    scm::SERVICE_ACCEPT_STOP,
                                    1067,
                                    5,
                                    7,
                                    3000};
    ASSERT_TRUE(scm::SetServiceStatus(status));
    // The pid is taken from the writing process, which here is the test itself.
    const std::map<std::string, std::string> expected{
        {"state", "3"},
        {"pid", std::to_string(getpid())},
        {"checkpoint", "7"},
        {"wait_hint", "3000"},
        {"win32_exit_code", "1067"},
        {"service_exit_code", "5"},
        {"controls_accepted", "1"},
        {"service_type", "16"},
    };
    EXPECT_EQ(ReadRecord(record.File("status")), expected);
}

TEST(ScmStatus, ANewReportReplacesTheOldAndLeavesNoTemporaryFile) {
    TempDirectory record;
    ScopedEnv env("NOLIX_SCM_SERVICE", record.Path().c_str());
    // 16 is SERVICE_WIN32_OWN_PROCESS; the second report's state must be the one read back.
    ASSERT_TRUE(scm::SetServiceStatus({16, scm::SERVICE_START_PENDING, 0, 0, 0, 1, 3000}));
    ASSERT_TRUE(scm::SetServiceStatus({16, scm::SERVICE_RUNNING, 1, 0, 0, 0, 0}));
    EXPECT_EQ(ReadRecord(record.File("status"))["state"], "4");
    int entries = 0;
    // The temporary file must have been renamed to "status", so "status" is the only entry left.
    for (const auto& entry : std::filesystem::directory_iterator(record.Path())) {
        EXPECT_EQ(entry.path().filename(), "status");
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(ScmStatus, FailsWithoutARecordDirectory) {
    const scm::ServiceStatus status{16, scm::SERVICE_RUNNING, 1, 0, 0, 0, 0};
    {
        ScopedEnv env("NOLIX_SCM_SERVICE", nullptr);
        errno = 0;
        EXPECT_FALSE(scm::SetServiceStatus(status));
        EXPECT_EQ(errno, EINVAL);
    }
    {
        ScopedEnv env("NOLIX_SCM_SERVICE", "");
        errno = 0;
        EXPECT_FALSE(scm::SetServiceStatus(status));
        EXPECT_EQ(errno, EINVAL);
    }
    {
        TempDirectory parent;
        ScopedEnv env("NOLIX_SCM_SERVICE", parent.File("missing").c_str());
        errno = 0;
        EXPECT_FALSE(scm::SetServiceStatus(status));
        // A directory that does not exist fails with ENOENT, since the temporary file cannot be
        // created inside it.
        EXPECT_EQ(errno, ENOENT);
    }
}

}  // namespace
