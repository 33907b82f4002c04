// The command a Save runs: which program, and how it is started and waited for.
#include <gtest/gtest.h>

#include "config/XmlgenCommand.h"
#include "platform/scm/ScmManager.h"
#include "platform/tests/ScmTestSupport.h"

namespace {

using Command = std::vector<std::string>;

TEST(BuildXmlgenCommandTest, TakesTheRegisteredProgramOrTheOneBesideUs) {
    scm_test::ScopedScmRoot root;
    EXPECT_EQ((Command{"/opt/tools/nolix", "-xmlgen"}), BuildXmlgenCommand("/opt/tools/"));

    scm::ServiceManager manager;
    ASSERT_EQ(0u, scm::ServiceManager::Open(scm::ManagerAccess::Change, manager));
    scm::ServiceConfig config;
    config.serviceName = "nolix";
    config.displayName = "gateway";
    config.binaryPath = "/srv/gate way/nolix";
    scm::ServiceHandle service;
    ASSERT_EQ(0u, manager.CreateService(config, service));
    EXPECT_EQ((Command{"/srv/gate way/nolix", "-xmlgen"}), BuildXmlgenCommand("/opt/tools/"));
}

TEST(RunXmlgenCommandTest, PassesEachArgumentWholeAndReportsTheExitCodeAndOutput) {
    const XmlgenOutcome printed =
        RunXmlgenCommand({"/usr/bin/printf", "[%s]", "gsm:my phone", "xpath:\"/a b\"", "x'"});
    EXPECT_TRUE(printed.started);
    EXPECT_EQ(0, printed.exitCode);
    EXPECT_EQ("[gsm:my phone][xpath:\"/a b\"][x']", printed.output);

    // Standard error is collected too, and a failure shows in the exit code.
    const XmlgenOutcome failed = RunXmlgenCommand({"/bin/ls", "/no/such/entry"});
    EXPECT_TRUE(failed.started);
    EXPECT_NE(0, failed.exitCode);
    EXPECT_NE(std::string::npos, failed.output.find("/no/such/entry"));

    // Standard input is empty, so a program that reads it ends at once.
    const XmlgenOutcome reader = RunXmlgenCommand({"/bin/cat"});
    EXPECT_EQ(0, reader.exitCode);
    EXPECT_EQ("", reader.output);
}

// A writer killed by a signal may have left nolix.xml half done: that is never a save.
TEST(RunXmlgenCommandTest, AWriterKilledByASignalIsAFailure) {
    for (const char* signal : {"KILL", "TERM", "SEGV"}) {
        SCOPED_TRACE(signal);
        const Command killed{"/bin/sh", "-c", std::string("kill -") + signal + " $$"};
        const XmlgenOutcome outcome = RunXmlgenCommand(killed);
        EXPECT_TRUE(outcome.started);
        EXPECT_NE(0, outcome.exitCode);

        struct OnePortChange : ParamPageModel {
            OnePortChange() { EnableSave(); }
            SaveRequest PrepareSave() const override { return SaveRequest{{"port:4000"}, false, {}}; }
            void ClearFlags() override {}
        } page;
        const PageMessage message =
            page.Save([&killed](const std::vector<std::string>&) { return RunXmlgenCommand(killed); });
        EXPECT_EQ(PageMessage::Kind::Error, message.kind);
        EXPECT_TRUE(page.SaveEnabled());
    }
}

TEST(RunXmlgenCommandTest, AProgramThatCannotStartIsReportedWithItsPathAndReason) {
    const XmlgenOutcome missing = RunXmlgenCommand({"/no/such/dir/nolix", "-xmlgen"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ("\n/no/such/dir/nolix\nNo such file or directory", missing.startError);
}

}  // namespace
