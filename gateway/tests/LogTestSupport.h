// A log in a directory of its own, with a fixed clock and zone, for the log's tests.
#pragma once

#include <time.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/Log.h"
#include "gateway/ServiceSettings.h"
#include "platform/tests/TempDirectory.h"

namespace test_support {

class ScratchLog {
  public:
    // The clock stands at `now`; local time is UTC unless a zone rule is given.
    explicit ScratchLog(std::time_t now = 1236211210, const char* zone = "UTC0") : zone_("TZ", zone) {
        tzset();
        GlobalServerSettings().baseDirectory = directory_.Path() + "/";
        SetLogClock([now] { return now; });
    }
    ~ScratchLog() {
        ResetLogHooks();
        ResetGlobalSettings();
    }
    ScratchLog(const ScratchLog&) = delete;
    ScratchLog& operator=(const ScratchLog&) = delete;

    std::string Path() const { return directory_.File(kLogFileName); }

    std::string Contents() const {
        std::ifstream in(Path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(Contents());
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(line);
        }
        return lines;
    }

    const TempDirectory& Directory() const { return directory_; }

  private:
    // Destroyed after zone_ has put TZ back, so the C library rereads the restored zone.
    struct ZoneReload {
        ~ZoneReload() { tzset(); }
    } zoneReload_;
    TempDirectory directory_;
    ScopedEnv zone_;
};

}  // namespace test_support
