// The service manager's command line and the listing it boots from: usage, the manager's errors as
// printed lines, the query text, and a boot over services that cannot run. Running services are
// started in the gateway's tests, with the real gateway program.
#include "platform/scm/ScmCommand.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/scm/ScmManager.h"
#include "platform/scm/ScmRecord.h"
#include "platform/tests/ScmTestSupport.h"
#include "platform/tests/TempDirectory.h"

namespace {

struct CommandResult {
    int exitCode;
    std::string output;
};

// The command prints into a string stream instead of standard output, so a test can compare the
// exact text.
CommandResult RunCommand(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    const int exitCode = scm::RunScmCommand(arguments, out);
    return {exitCode, out.str()};
}

// The temporary ofstream is destroyed, and so flushed and closed, before chmod sets the mode.
void WriteExecutable(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

class ScmCommandTest : public ::testing::Test {
  protected:
    // The manager calls return 0 on success and an error number otherwise.
    void SetUp() override { ASSERT_EQ(0u, scm::ServiceManager::Open(scm::ManagerAccess::Change, manager_)); }

    scm::ServiceHandle Install(const std::string& name, const std::string& binaryPath, uint32_t startType) {
        scm::ServiceHandle service;
        EXPECT_EQ(0u, scm_test::RegisterService(manager_, name, binaryPath, startType, service)) << name;
        return service;
    }

    // Members are constructed in declaration order, so root_ exists before SetUp opens manager_
    // and is destroyed after manager_.
    scm_test::ScopedScmRoot root_;
    test_support::TempDirectory programs_;
    scm::ServiceManager manager_;
};

// Each case is an unknown or wrongly cased verb, or a verb with the wrong number of names: "boot"
// and "shutdown" take none, "start" and "query" exactly one.
TEST_F(ScmCommandTest, CommandLinesItDoesNotKnowPrintTheUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"start"},
        {"boot", "nolix"},
        {"START", "nolix"},
        {"restart", "nolix"},
        {"query", "a", "b"},
        {"shutdown", "nolix"},
    };
    for (const auto& arguments : cases) {
        const CommandResult result = RunCommand(arguments);
        EXPECT_EQ(scm::kCommandUsage, result.exitCode) << ::testing::PrintToString(arguments);
        // find returns 0 only when the usage line begins the output.
        EXPECT_EQ(0u, result.output.find("usage: nolixsc start NAME")) << result.output;
    }
}

// Each failing command prints one line, "NAME: VERB failed - TEXT (CODE)". A name that is not a
// valid directory name, such as "../idle", fails with the system's EINVAL text. Stopping a service
// that never started fails with 1062.
TEST_F(ScmCommandTest, TheManagersRefusalsArePrintedWithTheirTextAndFail) {
    Install("idle", "/bin/true", scm::SERVICE_DEMAND_START);
    const struct {
        std::vector<std::string> arguments;
        const char* line;
    } cases[] = {
        {{"start", "nosuch"},
         "nosuch: start failed - The specified service does not exist as an installed service. (1060)\n"},
        {{"stop", "nosuch"},
         "nosuch: stop failed - The specified service does not exist as an installed service. (1060)\n"},
        {{"query", "nosuch"},
         "nosuch: query failed - The specified service does not exist as an installed service. (1060)\n"},
        {{"query", "../idle"}, "../idle: query failed - Invalid argument (22)\n"},
        {{"stop", "idle"}, "idle: stop failed - The service has not been started. (1062)\n"},
    };
    for (const auto& c : cases) {
        const CommandResult result = RunCommand(c.arguments);
        EXPECT_EQ(scm::kCommandFailed, result.exitCode) << c.line;
        EXPECT_EQ(c.line, result.output);
    }
}

// A registered service that has never run reads as STOPPED, with process id 0 and both exit codes
// 0; the path and start type come from its configuration.
TEST_F(ScmCommandTest, QueryShowsStateProcessExitCodesPathAndStartType) {
    Install("idle", "/opt/nolix/nolix", scm::SERVICE_DEMAND_START);
    const CommandResult result = RunCommand({"query", "idle"});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(
        "idle\n"
        "  state:             STOPPED\n"
        "  process id:        0\n"
        "  exit code:         0\n"
        "  service exit code: 0\n"
        "  binary path:       /opt/nolix/nolix\n"
        "  start type:        DEMAND_START\n",
        result.output);
}

TEST_F(ScmCommandTest, BootStartsOnlyAutomaticServicesAndReportsEachFailure) {
    // The program leaves a mark in its record and ends without ever connecting to the manager, so a
    // start of it fails after it has run.
    const std::string marking = programs_.File("marking");
    // The script writes its mark through NOLIX_SCM_SERVICE, so the mark appears only if the
    // manager started it with that variable set to the record directory.
    WriteExecutable(marking, "#!/bin/sh\ntouch \"$NOLIX_SCM_SERVICE/started\"\n", 0755);
    const std::string notExecutable = programs_.File("not-executable");
    // Mode 0644 leaves the script without execute permission, so its start fails with EACCES.
    WriteExecutable(notExecutable, "#!/bin/sh\n", 0644);

    const scm::ServiceHandle automatic = Install("a-marking", marking, scm::SERVICE_AUTO_START);
    Install("b-missing", programs_.File("missing"), scm::SERVICE_AUTO_START);
    Install("c-not-executable", notExecutable, scm::SERVICE_AUTO_START);
    const scm::ServiceHandle onDemand = Install("d-demand", marking, scm::SERVICE_DEMAND_START);
    const scm::ServiceHandle disabled = Install("e-disabled", marking, scm::SERVICE_DISABLED);

    // Boot goes on past each failure and prints one line per failing automatic service in name
    // order (a, b, c). The exit code is kCommandFailed because at least one start failed.
    const CommandResult result = RunCommand({"boot"});
    EXPECT_EQ(scm::kCommandFailed, result.exitCode);
    EXPECT_EQ(
        "a-marking: start failed - The service did not respond to the start or control request in a "
        "timely fashion. (1053)\n"
        "b-missing: start failed - No such file or directory (2)\n"
        "c-not-executable: start failed - Permission denied (13)\n",
        result.output);
    // A service counts as started when its script left the mark file in its record directory.
    auto started = [](const scm::ServiceHandle& service) {
        return access(scm::internal::RecordPath(service.RecordDirectory(), "started").c_str(), F_OK) == 0;
    };
    EXPECT_TRUE(started(automatic));
    EXPECT_FALSE(started(onDemand));
    EXPECT_FALSE(started(disabled));
}

TEST_F(ScmCommandTest, ListServicesNamesOnlyInstalledServicesInOrder) {
    Install("zeta", "/bin/true", scm::SERVICE_DEMAND_START);
    Install("alpha", "/bin/true", scm::SERVICE_AUTO_START);
    const scm::ServiceHandle leaving = Install("leaving", "/bin/true", scm::SERVICE_AUTO_START);
    // A record marked for deletion must be left out of the listing.
    ASSERT_TRUE(scm::internal::MarkForDelete(leaving.RecordDirectory()));
    // What an interrupted create leaves, and files that are no service's record.
    ASSERT_EQ(0, mkdir((root_.Path() + "/half").c_str(), 0755));
    std::ofstream(root_.Path() + "/stray") << "x";

    // The vector starts with an entry to show that ListServices replaces its contents rather than
    // appending.
    std::vector<std::string> names{"left over"};
    ASSERT_EQ(0u, manager_.ListServices(names));
    // Only complete, unmarked records appear, sorted by name even though zeta was installed first.
    EXPECT_EQ((std::vector<std::string>{"alpha", "zeta"}), names);
}

// A root that cannot be read or looked into is a failure with its reason, never an empty manager; a
// record that cannot be looked into is named with the reason it cannot be used.
TEST_F(ScmCommandTest, ARootThatCannotBeReadFailsWithItsReason) {
    Install("alpha", "/bin/true", scm::SERVICE_AUTO_START);
    const std::string aFile = programs_.File("a-file");
    std::ofstream(aFile) << "x";
    {
        // With the root set to a regular file, Open still succeeds; ListServices, boot and
        // shutdown fail with ENOTDIR.
        test_support::ScopedEnv root("NOLIX_SCM_ROOT", aFile.c_str());
        scm::ServiceManager manager;
        ASSERT_EQ(0u, scm::ServiceManager::Open(scm::ManagerAccess::Read, manager));
        std::vector<std::string> names;
        EXPECT_EQ(static_cast<uint32_t>(ENOTDIR), manager.ListServices(names));
        for (const char* command : {"boot", "shutdown"}) {
            const CommandResult result = RunCommand({command});
            EXPECT_EQ(scm::kCommandFailed, result.exitCode);
            // Failures of the whole listing carry the command's name instead of a service name.
            EXPECT_EQ(std::string(command) + " failed - Not a directory (20)\n", result.output);
        }
    }
    // Permissions hold for another user only (root reads everything): the commands run as nobody.
    const auto asNobody = [](std::ostream& out) {
        scm::ServiceManager manager;
        std::vector<std::string> names;
        scm::ServiceManager::Open(scm::ManagerAccess::Read, manager);
        out << manager.ListServices(names) << " " << names.size() << "\n";
        return scm::RunScmCommand({"boot"}, out) * 10 + scm::RunScmCommand({"shutdown"}, out);
    };
    struct Case {
        mode_t rootMode;
        mode_t recordMode;
        const char* output;
    } cases[] = {
        // Names readable, but nothing in the root can be looked into.
        {0744, 0755,
         "13 0\nboot failed - Permission denied (13)\nshutdown failed - Permission denied (13)\n"},
        {0700, 0755,
         "13 0\nboot failed - Permission denied (13)\nshutdown failed - Permission denied (13)\n"},
        // One record closed to others.
        {0755, 0700,
         "0 1\nalpha: start failed - Permission denied (13)\nalpha: stop failed - Permission denied (13)\n"},
    };
    for (const Case& c : cases) {
        // With 0744, others may read the root's names but not search it. With 0700, they may do
        // neither. Both make ListServices fail with EACCES (13) and list no names. With 0755 and
        // the record at 0700, the name is listed, but each command fails on alpha.
        ASSERT_EQ(0, chmod(root_.Path().c_str(), c.rootMode));
        ASSERT_EQ(0, chmod((root_.Path() + "/alpha").c_str(), c.recordMode));
        const auto outcome = scm_test::RunAsNobody(asNobody);
        // RunAsNobody returns nothing when this process cannot switch to another user.
        if (!outcome) {
            GTEST_SKIP() << "needs root to run a manager as another user";
        }
        EXPECT_EQ(11, outcome->exitCode) << c.output;
        EXPECT_EQ(c.output, outcome->output);
    }
    ASSERT_EQ(0, chmod(root_.Path().c_str(), 0700));
}

// A root that does not exist counts as an empty manager, unlike a root that is a file: boot
// succeeds and prints nothing.
TEST(ScmListTest, AMissingRootListsNoServices) {
    test_support::TempDirectory parent;
    test_support::ScopedEnv root("NOLIX_SCM_ROOT", parent.File("none").c_str());
    scm::ServiceManager manager;
    ASSERT_EQ(0u, scm::ServiceManager::Open(scm::ManagerAccess::Read, manager));
    std::vector<std::string> names{"left over"};
    EXPECT_EQ(0u, manager.ListServices(names));
    EXPECT_TRUE(names.empty());
    const CommandResult boot = RunCommand({"boot"});
    EXPECT_EQ(0, boot.exitCode);
    EXPECT_EQ("", boot.output);
}

}  // namespace
