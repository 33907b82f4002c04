// A log in a directory of its own, with a fixed clock and zone, for the log's tests.
#pragma once

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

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

// Holds a write lock over the whole log file through a handle of its own, as another process appending at
// that moment would: a line logged meanwhile waits for it (the log tries it for a while, then drops it).
class ForeignLock {
  public:
    explicit ForeignLock(const std::string& path)
        : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        struct flock region = {};
        region.l_type = F_WRLCK;
        region.l_whence = SEEK_SET;
        region.l_start = 0;
        region.l_len = 0;  // to the end of the file, however far it grows
        locked_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &region) == 0;
    }
    ~ForeignLock() { Release(); }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

    bool Locked() const { return locked_; }
    void Release() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_;
    bool locked_ = false;
};

}  // namespace test_support
