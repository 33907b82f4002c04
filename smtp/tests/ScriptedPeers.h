// Scripted peers for the mail client's tests: an SMTP server that does what a real one never does
// (split replies, stalls, drops) and a UDP DNS responder that answers with whatever bytes a test gives.
// Both listen on 127.0.0.1 on a free port and run on their own thread until the object ends.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PeerStep {
    enum Kind {
        Send,        // send text as it is
        Expect,      // read one command line; it must start with text
        ExpectData,  // read the data stream up to and including CR LF "." CR LF
        Stall,  // answer nothing until the client closes; each line it sends is recorded as "STALLED: " and
                // the line
        Drop,   // close the connection now
        // send text and close the connection, the end of the stream in the same segment as the text:
        // the client sees both at once (a close written right after a reply may reach it later)
        SendThenDrop,
        // read until the client closes; recorded as "END AFTER: " and the last 64 bytes read
        ReadToEnd,
        Pause,  // wait text (a number) milliseconds before the next step: a server that trickles
        Mute,   // read and answer nothing more until the peer ends (a server that stops reading)
        Hold,   // go on only after the test's Release() (a reply that comes when the test says so)
    };
    Kind kind;
    std::string text;
};

class ScriptedSmtpPeer {
  public:
    // One script per connection, played in the order connections arrive.
    explicit ScriptedSmtpPeer(std::vector<std::vector<PeerStep>> scripts);
    ~ScriptedSmtpPeer();

    uint16_t Port() const { return port_; }
    // What the client sent, one entry per Expect or ExpectData step and per line during a Stall; a line
    // that did not start with the expected text is recorded as "UNEXPECTED: " and the line. Safe to
    // call at any time.
    std::vector<std::string> Received();
    // Lets the script go on past one Hold step (now, or when it gets there).
    void Release();

  private:
    void Serve();
    void Play(int fd, const std::vector<PeerStep>& script);
    bool ReadUntil(int fd, std::string& buffer, const std::string& terminator, std::string& item);
    void Record(std::string item);

    std::vector<std::vector<PeerStep>> scripts_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int releasePipe_[2] = {-1, -1};  // one byte per Release
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> received_;
    std::thread thread_;
};

class ScriptedDnsResponder {
  public:
    // respond gets each query datagram and gives the datagrams to send back (none: silence).
    using Responder = std::function<std::vector<std::string>(const std::string& query)>;
    explicit ScriptedDnsResponder(Responder respond);
    ~ScriptedDnsResponder();

    uint16_t Port() const { return port_; }
    std::vector<std::string> Queries();

  private:
    void Serve();

    Responder respond_;
    int fd_ = -1;
    int stopPipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> queries_;
    std::thread thread_;
};

// A mail body of several MB: more than every buffer between the client and a peer that stops reading
// holds, so sending it stalls.
std::string BodyBeyondEveryBuffer();
