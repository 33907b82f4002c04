// Test support: a real SMTP server (aiosmtpd from tests/fixtures/smtp_server.py) on loopback, spooling
// every message it accepts. Header-only, for the tests of every module and for the benchmarks.
//
//     SmtpServerProcess server({"--auth", "user:secret"});
//     ... send to 127.0.0.1:server.Port() ...
//     EXPECT_EQ(server.MessageCount(), 1);
//     std::string bytes = server.Message(1), envelope = server.Envelope(1);
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestProcess.h"

#ifndef NOLIX_FIXTURE_DIR
#error "NOLIX_FIXTURE_DIR must name tests/fixtures"
#endif

namespace test_support {

class SmtpServerProcess {
  public:
    // options: further arguments of smtp_server.py (--host, --port, --auth, --prompts, --reject-*).
    explicit SmtpServerProcess(const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {"/usr/bin/python3", NOLIX_FIXTURE_DIR "/smtp_server.py", "--spool",
                                         spool_.Path()};
        argv.insert(argv.end(), options.begin(), options.end());
        process_ = std::make_unique<TestProcess>(argv);
        port_ = static_cast<uint16_t>(process_->WaitReadyPort());
    }

    uint16_t Port() const { return port_; }
    // The number of messages accepted so far (each is on disk before its 250 answer goes out).
    int MessageCount() const {
        int n = 0;
        while (std::filesystem::exists(spool_.File(std::to_string(n + 1) + ".eml")))
            ++n;
        return n;
    }
    // Message n (from 1) as received, and its envelope: MAIL FROM, then one RCPT TO a line.
    std::string Message(int n) const { return ReadWholeFile(spool_.File(std::to_string(n) + ".eml")); }
    std::string Envelope(int n) const { return ReadWholeFile(spool_.File(std::to_string(n) + ".env")); }
    std::string MessagePath(int n) const { return spool_.File(std::to_string(n) + ".eml"); }

  private:
    TempDir spool_;
    std::unique_ptr<TestProcess> process_;
    uint16_t port_ = 0;
};

}  // namespace test_support
