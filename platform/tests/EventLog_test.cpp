/*
 * Checks that an error report reaches a recorder only while a ScopedEventLogWriter holding it is
 * alive; a report made after the scope ends must not add a second record.
 */
#include "platform/EventLog.h"

#include <gtest/gtest.h>

namespace {

TEST(EventLog, ReportsReachTheInstalledWriterOnlyWhileItIsInstalled) {
    auto recorder = std::make_shared<platform::EventLogRecorder>();
    const platform::EventRecord report{"nolix", {"nolix error: 2", "SetServiceStatus"}};
    {
        platform::ScopedEventLogWriter scope(recorder);
        platform::ReportErrorEvent(report);
    }
    // Back on syslog: the recorder hears nothing more.
    platform::ReportErrorEvent(platform::EventRecord{"nolix", {"nolix error: 0", "to syslog"}});
    ASSERT_EQ(recorder->Records().size(), 1u);
    EXPECT_EQ(recorder->Records()[0], report);
}

}  // namespace
