// The gateway's service-wide settings.
//
// One ServerSettings and one SmtpSettings record live for the whole process. The starting thread
// fills them (program directory from main, the rest from the parameter file and the service start-up)
// before the first connection is accepted; afterwards they are only read. Each session takes its own
// copy of the SmtpSettings record when it is configured, so a session never reads the shared one.
//
//     GlobalServerSettings().listenPort = 39500;
//     SmtpSettings mine = GlobalSmtpSettings();   // a session's copy
//
// The records are plain data: no locking, nothing throws beyond allocation failure. The values come
// from the parameter file, which is checked by its reader, not here.
#pragma once

#include <cstdint>
#include <string>

// Port the gateway listens on when the parameter file names none.
constexpr uint16_t kDefaultListenPort = 39422;
// Session time-out in milliseconds when the parameter file names none or one out of range.
constexpr int32_t kDefaultSessionTimeoutMs = 1000;

struct ServerSettings {
    uint16_t listenPort = kDefaultListenPort;
    int32_t sessionTimeoutMs = kDefaultSessionTimeoutMs;
    std::string serverText;  // the parameter file's server text; kept, not used further
    std::string xsdPath;     // schema location of the parameter file
    int32_t logLevel = 0;    // bits choosing which request details are logged
    std::string gsmName = "UNKNOWN";
    int32_t smsSendTimeoutSeconds = 30;
    std::string pin;            // plain text, after unscrambling
    std::string versionText;    // "major.minor.build.revision" of the program
    std::string baseDirectory;  // program directory, ends in '/'
    int32_t receiveSize = 0;    // socket buffer sizes read at start-up
    int32_t sendSize = 0;
};

struct SmtpSettings {
    bool mailSupport = false;
    std::string server;  // the SMTP relay, or with MX lookup the DNS server to ask
    uint16_t port = 25;
    bool authentication = false;
    std::string user;
    std::string password;
    std::string authType;  // as configured: "", "LOGIN" or "PLAIN"
    bool mxLookup = false;
};

// The process's records.
ServerSettings& GlobalServerSettings();
SmtpSettings& GlobalSmtpSettings();

// Puts both records back to their values at program start (for tests and a fresh service start).
void ResetGlobalSettings();
