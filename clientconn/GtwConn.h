// The desktop tools' connection to the running gateway.
//
// GtwLib binds the client library libnolixc.so at run time: the table is loaded once before main()
// runs and emptied once at exit. A missing library or export leaves its slot null and is reported only
// when an operation needs it. GtwConn wraps one client object of that library; every failure is a
// NolixExcept whose location is the file "gtw_conn", the function "NULL" and a fixed line number per
// check (users see them in error boxes, so they never change with the source).
//
//     GtwConn connection;
//     if (connection.Connect("127.0.0.1")) {                 // or "host:port"
//         std::string port = connection.GetParam("gtw_port");
//         connection.CtrlGateway("connect-gsm");             // throws NolixExcept on a refusal
//     }
//
// Single-threaded: both tools use it from their user-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "nolixc/nolixc.h"
#include "protocol/NolixExcept.h"

// The eleven exports of libnolixc in table order; null when the library or the export is missing.
struct GtwLibSlots {
    decltype(&NolixGetObject) getObject = nullptr;
    decltype(&NolixReleaseObject) releaseObject = nullptr;
    decltype(&NolixConnect) connect = nullptr;
    decltype(&NolixClose) close = nullptr;
    decltype(&NolixSms) sms = nullptr;
    decltype(&NolixSmsX) smsX = nullptr;
    decltype(&NolixMail) mail = nullptr;
    decltype(&NolixMailX) mailX = nullptr;
    decltype(&NolixGetParam) getParam = nullptr;
    decltype(&NolixSetParam) setParam = nullptr;
    decltype(&NolixCtrlGateway) ctrlGateway = nullptr;
};

class GtwLib {
  public:
    // Loaded by bare name: the programs carry the search path $ORIGIN (clientconn/CMakeLists.txt),
    // so the copy beside them is found first.
    static constexpr const char* kLibraryName = "libnolixc.so";

    // Unload, then load kLibraryName and bind every export found. Reports nothing.
    static void Load();
    // Load with another library file (a name or a path).
    static void LoadFile(const std::string& fileName);
    // Empties every slot and frees the library when one is held; a second call does nothing.
    static void Unload() noexcept;

    static const GtwLibSlots& Slots() noexcept;
    // True while a library is held.
    static bool IsLoaded() noexcept;

    // Unload, then use the caller's functions as the slots (no library is held): for tests that
    // stand in for the client library.
    static void Install(const GtwLibSlots& slots) noexcept;
};

// The source file name that every GtwConn failure carries.
inline constexpr const char* kGtwConnSourceFile = "gtw_conn";

class GtwConn {
  public:
    GtwConn() = default;
    // Closes, swallowing whatever Close throws.
    virtual ~GtwConn();
    GtwConn(const GtwConn&) = delete;
    GtwConn& operator=(const GtwConn&) = delete;

    // Connects to the gateway on `host` ("host" or "host:port"). False when no client object could be
    // made or the connect failed; the client object is kept in the second case. Throws 11010 when
    // NolixGetObject or NolixConnect is missing (the object is then untouched) and whatever Close
    // throws when it ends the earlier connection.
    bool Connect(const std::string& host);
    // Ends the connection and releases the client object; calls nothing when none is held. Throws
    // 11010 when NolixClose or NolixReleaseObject is missing.
    void Close();
    // One parameter of the gateway by key. The text stays valid until the next GetParam or the end of
    // this object. Throws 11008 without a client object, 11010 without the export, and the library's
    // code (with the key) when it refuses.
    const std::string& GetParam(const std::string& key);
    // Sends one control command; returns 0. Throws as GetParam, with the command as the argument.
    int CtrlGateway(const std::string& command);

    int32_t Handle() const noexcept { return handle_; }
    bool IsConnected() const noexcept { return connected_; }
    // The host of the last Connect that made a client object; empty after Close.
    const std::string& Host() const noexcept { return host_; }

  private:
    int32_t handle_ = 0;
    bool connected_ = false;
    std::string value_;
    std::string host_;
};
