// Test support for the gateway's server core and sessions.
//
// GatewayHarness runs the whole server core inside the test process: a temporary program directory
// with its own nolix.xml (listening on a free loopback port), ServiceRun on a thread of its own, and
// an orderly stop and clean-up when the harness ends.
//
//     GatewayHarness gateway;                    // default parameter file
//     ASSERT_TRUE(gateway.Start());
//     RawClient client(gateway.Port());          // speaks packets byte by byte
//     ...
//     EXPECT_NE(gateway.LogText().find("accepted"), std::string::npos);
//
// The parameter file's body is given as the elements inside <vkgateway>; "@PORT@" in it stands for
// the free port the harness chose.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "gateway/GtwServer.h"
#include "platform/TcpSocket.h"
#include "protocol/GtwWire.h"

class GatewayHarness {
  public:
    // A server element on the free port with a 5000 ms session timeout, a mail element with
    // authentication, and no gsm element.
    static std::string DefaultParameters();

    explicit GatewayHarness(const std::string& parameterBody = DefaultParameters());
    ~GatewayHarness();

    // Runs the service; true when it accepts connections.
    bool Start();
    // Stops the service and waits until ServiceRun has returned; the result of ServiceStop.
    int32_t Stop();

    GtwServer& Server() { return server_; }
    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The program directory, ending in '/'.
    const std::string& Directory() const { return directory_; }
    std::string LogText() const;

  private:
    std::string directory_;
    uint16_t port_ = 0;
    GtwServer server_;
    std::thread service_;
    bool stopped_ = false;
};

// A client that speaks raw packets: for requests no real client would send.
class RawClient {
  public:
    explicit RawClient(uint16_t port);
    explicit RawClient(platform::SocketHandle socket) : socket_(std::move(socket)) {}
    int Fd() const { return socket_.Get(); }
    bool IsOpen() const { return socket_.IsOpen(); }

    void SendBytes(const std::string& bytes);
    void SendHeader(const GtwHeader& header);
    // A request with consistent lengths.
    void SendRequest(int32_t command, uint32_t sessionId, const std::string& data, uint32_t reserved1 = 0,
                     uint32_t reserved2 = 0);
    // Reads one answer; false when the gateway closed the connection (or sent a malformed header).
    bool ReadAnswer(GtwHeader* header, std::string* data);
    // True when the gateway has closed the connection: the next read gives end of stream.
    bool SeesClose();
    // Hello and the session id it hands out (0 on failure).
    uint32_t Hello();

  private:
    bool ReadExactly(void* buffer, size_t size);
    platform::SocketHandle socket_;
};

// Encodes a header followed by data.
std::string PacketBytes(const GtwHeader& header, const std::string& data = std::string());

// Two connected loopback sockets: first is the client's end, second the accepted end.
std::pair<platform::SocketHandle, platform::SocketHandle> ConnectedLoopbackPair();
