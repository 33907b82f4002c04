// A mail relay for tests of what happens while a mail is on its way: it plays one SMTP dialogue on
// 127.0.0.1 (a free port) and holds it at a chosen point until the test lets it go.
//
//     HeldRelay relay(HeldRelay::Hold::AfterDataEnd);
//     ... a gateway sends a mail to 127.0.0.1:relay.Port() ...
//     ASSERT_TRUE(relay.WaitUntilHeld());     // the whole data is in; no reply to it yet
//     relay.Release("250 2.0.0 accepted");    // the reply to the end of the data goes out now
//
// Hold::BeforeData answers every command up to RCPT and never answers DATA: the mail never gets
// past its end of data. Hold::DuringData answers DATA with 354 and then stops reading, so a large
// data stream stalls in the sending. Hold::AfterDataEnd takes the whole data and holds its reply. The
// relay records every command line it reads, before and after the hold.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/TcpSocket.h"

class HeldRelay {
  public:
    enum class Hold { BeforeData, DuringData, AfterDataEnd };

    explicit HeldRelay(Hold hold);
    ~HeldRelay();
    HeldRelay(const HeldRelay&) = delete;
    HeldRelay& operator=(const HeldRelay&) = delete;

    uint16_t Port() const { return port_; }
    // Waits (at most 30 s) until the dialogue has reached its hold point.
    bool WaitUntilHeld();
    // Lets a dialogue held after the data go on with this reply to the end of the data, sent after
    // `delay` (a busy relay's answer comes a moment late).
    void Release(const std::string& reply, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // The command lines read so far, in order ("QUIT" after a mail given up, for example).
    std::vector<std::string> Commands();
    // Waits (at most 30 s) until a command line that starts with `start` has been read: the client's
    // last words may still be on their way when its caller already has its answer.
    bool WaitForCommand(const std::string& start);
    // True when the data arrived up to and including its end mark.
    bool DataComplete();

  private:
    void Serve();
    void Converse(int fd);
    // The next line without its line end; false when the client closed or the relay ends.
    bool ReadLine(int fd, std::string& line);
    bool Reply(int fd, const std::string& text);
    void MarkHeld();
    void RecordCommand(const std::string& line);

    Hold hold_;
    platform::SocketHandle listener_;
    int stopPipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::string pending_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool ending_ = false;
    bool dataComplete_ = false;
    std::optional<std::string> release_;
    std::chrono::milliseconds releaseDelay_{0};
    std::vector<std::string> commands_;
    std::thread thread_;
};
