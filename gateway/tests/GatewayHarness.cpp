/*
 * Runs the gateway inside a test. The constructor makes a temporary program directory, takes a
 * free loopback port, writes nolix.xml with the placeholders filled in and points the global
 * settings at the directory. Start runs ServiceRun on a thread of its own, Stop joins it, and the
 * destructor undoes the rest. RawClient sends and reads whole packets, which PacketBytes builds
 * from the wire header encoding.
 */
#include "gateway/tests/GatewayHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "gateway/ServiceSettings.h"
#include "gateway/SystemFunctions.h"
#include "tests/support/LoopbackSocket.h"

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text (at + to.size()), so a replacement that itself
    // contains `from` is never replaced again; "@PORT@" becoming "8080" resumes just past the four
    // digits.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Where the build puts the schema that nolix.xml names.
std::string SchemaDirectory() {
    return std::string(NOLIX_BIN_DIR) + "/";
}

}  // namespace

std::string GatewayHarness::DefaultParameters() {
    return "<server port=\"@PORT@\" timeout=\"5000\" server=\"\" xsdpath=\"@XSD@\" loglevel=\"4\"/>\n"
           "<mail host=\"smtp.example.org\" port=\"2525\" mx_lookup=\"0\">\n"
           "<auth user=\"gw-user\" psw=\"gw-secret\" type=\"LOGIN\"/>\n"
           "</mail>\n";
}

GatewayHarness::GatewayHarness(const std::string& parameterBody) {
    std::string pattern = (std::filesystem::temp_directory_path() / "nolix-gw-XXXXXX").string();
    // mkdtemp overwrites the trailing XXXXXX in place, which is why it gets pattern.data();
    // afterwards pattern holds the path of the created directory.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a program directory");
    directory_ = pattern + "/";
    port_ = test_support::FreeLoopbackPort();

    std::string body = ReplaceAll(parameterBody, "@PORT@", std::to_string(port_));
    body = ReplaceAll(body, "@XSD@", SchemaDirectory());
    std::ofstream file(directory_ + "nolix.xml");
    file << "<?xml version=\"1.0\" encoding=\"iso-8859-2\"?>\n"
         << "<vkgateway xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         << "xsi:noNamespaceSchemaLocation=\"" << SchemaDirectory() << "vkgateway.xsd\">\n"
         << body << "</vkgateway>\n";

    // The settings are global, so they are reset before baseDirectory is pointed here, and values
    // left by an earlier harness do not leak in; the destructor resets them again.
    ResetGlobalSettings();
    GlobalServerSettings().baseDirectory = directory_;
    // Run as in -debug mode: no service manager to report to.
    SetNoServiceManager(true);
}

GatewayHarness::~GatewayHarness() {
    // Stop joins the service thread first, so the settings are reset and the directory removed
    // only after ServiceRun has returned.
    Stop();
    ResetGlobalSettings();
    SetNoServiceManager(false);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

bool GatewayHarness::Start() {
    service_ = std::thread([this] { server_.ServiceRun(); });
    return server_.WaitUntilStarted();
}

int32_t GatewayHarness::Stop() {
    // stopped_ lets Stop run once, because the destructor calls it again after a test already has;
    // with no thread started there is nothing to stop and 0 is returned.
    if (stopped_ || !service_.joinable())
        return 0;
    stopped_ = true;
    int32_t left = server_.ServiceStop();
    service_.join();
    return left;
}

std::string GatewayHarness::LogText() const {
    std::ifstream file(directory_ + "nolix.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string PacketBytes(const GtwHeader& header, const std::string& data) {
    std::string bytes(kGtwHeaderSize, '\0');
    EncodeHeader(header, reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes + data;
}

RawClient::RawClient(uint16_t port) {
    int error = 0;
    socket_ = platform::ConnectTcp("127.0.0.1", port, &error);
}

void RawClient::SendBytes(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // With MSG_NOSIGNAL, a peer that has closed makes send fail instead of raising SIGPIPE in
        // the test process; a failed or zero-byte send just ends the loop.
        ssize_t n = ::send(socket_.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

void RawClient::SendHeader(const GtwHeader& header) {
    SendBytes(PacketBytes(header));
}

void RawClient::SendRequest(int32_t command, uint32_t sessionId, const std::string& data, uint32_t reserved1,
                            uint32_t reserved2) {
    GtwHeader header;
    header.command = command;
    header.sessionId = sessionId;
    header.reserved1 = reserved1;
    header.reserved2 = reserved2;
    header.dataLength = static_cast<int32_t>(data.size());
    // totalLength counts the header as well: 10 data bytes give kGtwHeaderSize + 10.
    header.totalLength = kGtwHeaderSize + header.dataLength;
    SendBytes(PacketBytes(header, data));
}

bool RawClient::ReadExactly(void* buffer, size_t size) {
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = ::recv(socket_.Get(), at, size, 0);
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool RawClient::ReadAnswer(GtwHeader* header, std::string* data) {
    uint8_t bytes[kGtwHeaderSize];
    if (!ReadExactly(bytes, sizeof bytes))
        return false;
    *header = DecodeHeader(bytes);
    // Only a header that HeaderLengthsValid accepts goes on to size the data buffer.
    if (!HeaderLengthsValid(*header))
        return false;
    data->assign(static_cast<size_t>(header->dataLength), '\0');
    return data->empty() || ReadExactly(data->data(), data->size());
}

bool RawClient::SeesClose() {
    char byte;
    // Reads one byte. End of stream or an error counts as closed, while an arriving byte gives
    // false and is consumed.
    return ::recv(socket_.Get(), &byte, 1, 0) <= 0;
}

uint32_t RawClient::Hello() {
    SendRequest(CmdHello, 0, "");
    GtwHeader answer;
    std::string data;
    return ReadAnswer(&answer, &data) ? answer.sessionId : 0;
}

std::pair<platform::SocketHandle, platform::SocketHandle> ConnectedLoopbackPair() {
    uint16_t port = 0;
    platform::SocketHandle listener = test_support::BindLoopback(SOCK_STREAM, 1, port);
    int error = 0;
    platform::SocketHandle client = platform::ConnectTcp("127.0.0.1", port, &error);
    platform::SocketHandle accepted(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.IsOpen() || !accepted.IsOpen())
        throw std::runtime_error("no loopback connection");
    return {std::move(client), std::move(accepted)};
}
