// Error reports to the system's event log.
//
// The service reports failures that happen where nobody reads its own log (start-up under the
// service manager) to the system log: syslog(3) with the ident "nolix" and the facility LOG_DAEMON,
// one message per report with its strings joined by "; ".
//
// The writer is replaceable so that tests can read what was reported:
//
//     auto recorder = std::make_shared<platform::EventLogRecorder>();
//     platform::ScopedEventLogWriter scope(recorder);
//     ... code under test ...
//     recorder->Records()   // every report made while the scope lived
//
// Thread-safe; nothing here throws beyond allocation failure.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// One error report: the source that reports it and its strings, in order.
struct EventRecord {
    std::string source;
    std::vector<std::string> strings;

    bool operator==(const EventRecord&) const = default;
};

class EventLogWriter {
  public:
    virtual ~EventLogWriter() = default;
    virtual void ReportError(const EventRecord& record) = 0;
};

// Keeps every report in memory.
class EventLogRecorder : public EventLogWriter {
  public:
    void ReportError(const EventRecord& record) override;
    std::vector<EventRecord> Records() const;

  private:
    mutable std::mutex lock_;
    std::vector<EventRecord> records_;
};

// Sends an error report through the current writer (syslog unless a test installed another).
void ReportErrorEvent(const EventRecord& record);

// Installs a writer; nullptr restores syslog.
void SetEventLogWriter(std::shared_ptr<EventLogWriter> writer);

// Installs a writer for its own lifetime and restores syslog at its end.
class ScopedEventLogWriter {
  public:
    explicit ScopedEventLogWriter(std::shared_ptr<EventLogWriter> writer) {
        SetEventLogWriter(std::move(writer));
    }
    ~ScopedEventLogWriter() { SetEventLogWriter(nullptr); }
    ScopedEventLogWriter(const ScopedEventLogWriter&) = delete;
    ScopedEventLogWriter& operator=(const ScopedEventLogWriter&) = delete;
};

}  // namespace platform
