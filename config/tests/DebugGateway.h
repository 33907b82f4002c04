// The real gateway program for the configuration program's tests: a private program directory with
// nolix and its schema, a nolix.xml written by `nolix -xmlgen` on a free loopback port, and
// `nolix -debug` serving it until the object ends. Header-only.
//
//     DebugGateway gateway({"smhost:mail.example.org"});
//     ASSERT_TRUE(gateway.Start());
//     GtwParamSource source(gateway.Address());
#pragma once

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clientconn/GtwConn.h"
#include "gateway/tests/ShellTestSupport.h"
#include "tests/support/LoopbackSocket.h"

class DebugGateway {
  public:
    // `pairs` are written into nolix.xml besides the schema location and the port.
    explicit DebugGateway(std::vector<std::string> pairs = {}) : pairs_(std::move(pairs)) {}
    ~DebugGateway() {
        if (running_)
            kill(running_->Pid(), SIGINT);
    }
    DebugGateway(const DebugGateway&) = delete;
    DebugGateway& operator=(const DebugGateway&) = delete;

    // Writes nolix.xml, starts the gateway and waits until it answers. The -xmlgen output goes to
    // `xmlgenOutput` when it fails.
    bool Start(std::string* xmlgenOutput = nullptr) {
        port_ = test_support::FreeLoopbackPort();
        std::vector<std::string> arguments{"-xmlgen", "xpath:" + dir_.Path(),
                                           "port:" + std::to_string(port_)};
        arguments.insert(arguments.end(), pairs_.begin(), pairs_.end());
        const shell_test::RunResult written = shell_test::RunProgram(dir_.Program(), arguments);
        if (written.exitCode != 0) {
            if (xmlgenOutput != nullptr)
                *xmlgenOutput = written.output;
            return false;
        }
        running_ =
            std::make_unique<shell_test::RunningProgram>(dir_.Program(), std::vector<std::string>{"-debug"});
        return WaitUntilItAnswers();
    }

    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    uint16_t Port() const { return port_; }
    const shell_test::ProgramDirectory& Directory() const { return dir_; }

  private:
    // Nothing reports that the gateway listens; a query that works shows it (tried every 10 ms, 30 s
    // at most).
    bool WaitUntilItAnswers() {
        GtwConn probe;
        for (int tries = 0; tries < 3000; ++tries) {
            try {
                if (probe.Connect(Address()) && probe.GetParam("gtw_port") == std::to_string(port_))
                    return true;
            } catch (const NolixExcept&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::vector<std::string> pairs_;
    shell_test::ProgramDirectory dir_;
    uint16_t port_ = 0;
    std::unique_ptr<shell_test::RunningProgram> running_;
};
