#include "platform/EventLog.h"

#include <syslog.h>

namespace platform {

namespace {

class SyslogWriter : public EventLogWriter {
  public:
    void ReportError(const EventRecord& record) override {
        std::string message;
        for (const std::string& text : record.strings) {
            if (!message.empty()) {
                message += "; ";
            }
            message += text;
        }
        // openlog keeps the ident pointer, and the source name of a report may be a temporary: every
        // report of the system comes from the one source "nolix", so the ident is that constant.
        openlog(kIdent, LOG_PID, LOG_DAEMON);
        syslog(LOG_ERR, "%s", message.c_str());
        closelog();
    }

  private:
    static constexpr const char* kIdent = "nolix";
};

struct WriterSlot {
    std::mutex lock;
    std::shared_ptr<EventLogWriter> writer;
};

WriterSlot& Slot() {
    static WriterSlot slot;
    return slot;
}

std::shared_ptr<EventLogWriter> CurrentWriter() {
    WriterSlot& slot = Slot();
    std::lock_guard<std::mutex> guard(slot.lock);
    if (!slot.writer) {
        slot.writer = std::make_shared<SyslogWriter>();
    }
    return slot.writer;
}

}  // namespace

void EventLogRecorder::ReportError(const EventRecord& record) {
    std::lock_guard<std::mutex> guard(lock_);
    records_.push_back(record);
}

std::vector<EventRecord> EventLogRecorder::Records() const {
    std::lock_guard<std::mutex> guard(lock_);
    return records_;
}

void ReportErrorEvent(const EventRecord& record) {
    CurrentWriter()->ReportError(record);
}

void SetEventLogWriter(std::shared_ptr<EventLogWriter> writer) {
    WriterSlot& slot = Slot();
    std::lock_guard<std::mutex> guard(slot.lock);
    slot.writer = std::move(writer);
}

}  // namespace platform
