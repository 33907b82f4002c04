// Test support for the GSM module and the parameter-file reader: a temporary directory, libGammu
// configurations for the dummy phone and for the simulated AT modem (tests/fixtures/at_modem.py).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace gsm_test {

// A fresh directory under $TMPDIR (or /tmp), removed with its content when the object ends.
class TempDirectory {
  public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    // The path, ending in '/'.
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

// Writes a gammurc for libGammu's dummy phone, whose files live in phoneDir (created here).
void WriteDummyGammurc(const std::string& gammurcPath, const std::string& phoneDir);

// The simulated AT modem on a pseudo-terminal: started by the constructor with the given fixture
// options, stopped (standard input closed, process reaped) by the destructor.
class AtModem {
  public:
    AtModem(const std::string& directory, const std::vector<std::string>& options = {});
    ~AtModem();
    AtModem(const AtModem&) = delete;
    AtModem& operator=(const AtModem&) = delete;

    const std::string& Device() const { return device_; }
    // Writes a gammurc that reaches this modem over the "at" connection.
    void WriteGammurc(const std::string& gammurcPath) const;
    // Ends the modem at once, which closes the pseudo-terminal under libGammu.
    void Kill();
    // The reported events, one JSON object a line.
    std::vector<std::string> Events() const;

  private:
    void Reap();

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    std::string device_;
    std::string reportPath_;
};

// A phone that never answers: a pseudo-terminal whose other side nobody reads. libGammu spends a
// minute and more opening it.
class SilentPhone {
  public:
    SilentPhone();
    ~SilentPhone();
    SilentPhone(const SilentPhone&) = delete;
    SilentPhone& operator=(const SilentPhone&) = delete;

    bool Opened() const { return master_ >= 0; }
    // Writes a gammurc that reaches this phone over the "at" connection.
    void WriteGammurc(const std::string& gammurcPath) const;
    // Waits (at most timeoutMs) until the first command to the phone arrives: the opening is under
    // way. Reads nothing, so the phone stays silent.
    bool WaitForFirstCommand(int timeoutMs = 60000) const;

  private:
    int master_ = -1;
    std::string device_;
};

// The value of a string field of one JSON line written by the fixture (handles \" \\ \n \t \r \f \b \uXXXX).
std::string JsonField(const std::string& line, const std::string& name);

}  // namespace gsm_test
