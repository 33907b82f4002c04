/*
 * Binds the client library's exports into one process-wide table of function pointers and drives
 * one client object through that table. A static object fills the table during dynamic
 * initialisation and empties it at exit. GtwConn reads the table afresh on every call, so a later
 * Install or LoadFile changes what an existing connection uses. Each operation checks only the
 * slots it needs, just before using them, so a missing export is reported only when something
 * needs it, as a NolixExcept carrying a fixed value from fail_line.
 */
#include "clientconn/GtwConn.h"

#include <dlfcn.h>

namespace {

// The line number that each failure reports: fixed values that users and support staff know.
namespace fail_line {
constexpr int32_t ConnectNoGetObject = 36;
constexpr int32_t ConnectNoConnect = 39;
constexpr int32_t CloseNoClose = 57;
constexpr int32_t CloseNoRelease = 60;
constexpr int32_t GetParamNoObject = 84;
constexpr int32_t GetParamNoExport = 87;
constexpr int32_t GetParamRefused = 92;
constexpr int32_t CtrlNoObject = 121;
constexpr int32_t CtrlNoExport = 124;
constexpr int32_t CtrlRefused = 128;
}  // namespace fail_line

// Constant-initialised, so the table is empty before any dynamic initialisation loads it.
GtwLibSlots gSlots;
// Null while no library is held. IsLoaded and Unload rely on this, and after Install it stays null
// even though the slots are filled.
void* gModule = nullptr;

[[noreturn]] void Fail(int code, int32_t line, const StrVector& args = StrVector()) {
    throw NolixExcept(code, SourceLocation(kGtwConnSourceFile, "NULL", line), args);
}

// Throws ErrNotSupported with the export's name as the only argument when the slot is null, and
// returns otherwise.
void FailIfMissing(const void* slot, const char* exportName, int32_t line) {
    if (slot == nullptr)
        Fail(ErrNotSupported, line, StrVector(exportName));
}

template <typename Function>
void Bind(Function& slot, const char* exportName) {
    // dlsym yields null for an absent export, so a missing name leaves only its own slot null and
    // the load itself goes on.
    slot = reinterpret_cast<Function>(dlsym(gModule, exportName));
}

// Loads the client library before main() and frees it once at exit.
struct LibraryBinding {
    LibraryBinding() { GtwLib::Load(); }
    ~LibraryBinding() { GtwLib::Unload(); }
} gBinding;

}  // namespace

void GtwLib::Load() {
    LoadFile(kLibraryName);
}

void GtwLib::LoadFile(const std::string& fileName) {
    // Unloading first drops the previous library's addresses, so no slot outlives the handle it
    // came from. If dlopen then fails, every slot stays null.
    Unload();
    gModule = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (gModule == nullptr)
        return;
    Bind(gSlots.getObject, "NolixGetObject");
    Bind(gSlots.releaseObject, "NolixReleaseObject");
    Bind(gSlots.connect, "NolixConnect");
    Bind(gSlots.close, "NolixClose");
    Bind(gSlots.sms, "NolixSms");
    Bind(gSlots.smsX, "NolixSmsX");
    Bind(gSlots.mail, "NolixMail");
    Bind(gSlots.mailX, "NolixMailX");
    Bind(gSlots.getParam, "NolixGetParam");
    Bind(gSlots.setParam, "NolixSetParam");
    Bind(gSlots.ctrlGateway, "NolixCtrlGateway");
}

void GtwLib::Unload() noexcept {
    // The table is emptied before dlclose, so no pointer into the freed library stays in it. With
    // gModule reset to null, a second call only empties the table again.
    gSlots = GtwLibSlots();
    if (gModule != nullptr)
        dlclose(gModule);
    gModule = nullptr;
}

const GtwLibSlots& GtwLib::Slots() noexcept {
    return gSlots;
}

bool GtwLib::IsLoaded() noexcept {
    return gModule != nullptr;
}

void GtwLib::Install(const GtwLibSlots& slots) noexcept {
    // Any held library is freed first, so IsLoaded is false afterwards even though the slots are
    // filled.
    Unload();
    gSlots = slots;
}

GtwConn::~GtwConn() {
    try {
        Close();
    } catch (...) {
    }
}

bool GtwConn::Connect(const std::string& host) {
    FailIfMissing(reinterpret_cast<const void*>(gSlots.getObject), "NolixGetObject",
                  fail_line::ConnectNoGetObject);
    FailIfMissing(reinterpret_cast<const void*>(gSlots.connect), "NolixConnect", fail_line::ConnectNoConnect);
    // Close runs only after both checks, so a missing export throws with the earlier handle, host
    // and connection left untouched.
    Close();
    // On failure the host stays as Close left it, which is empty.
    if (gSlots.getObject(&handle_) != 0)
        return false;
    connected_ = gSlots.connect(handle_, host.c_str()) == 0;
    // The host is recorded and the client object kept even when the connect fails, so a later
    // Close still releases it.
    host_ = host;
    return connected_;
}

void GtwConn::Close() {
    // Cleared before the checks, so the host is empty even when a missing export then throws.
    host_.clear();
    FailIfMissing(reinterpret_cast<const void*>(gSlots.close), "NolixClose", fail_line::CloseNoClose);
    FailIfMissing(reinterpret_cast<const void*>(gSlots.releaseObject), "NolixReleaseObject",
                  fail_line::CloseNoRelease);
    // NolixClose runs only for a live connection and the release only for a nonzero handle. A
    // fresh or already closed object therefore calls no export, and after a failed connect only
    // the release runs.
    if (connected_)
        gSlots.close(handle_);
    connected_ = false;
    if (handle_ != 0)
        gSlots.releaseObject(handle_);
    handle_ = 0;
}

const std::string& GtwConn::GetParam(const std::string& key) {
    // Tested before the export, so without a client object ErrNotConnected is thrown even when
    // NolixGetParam is missing too.
    if (handle_ == 0)
        Fail(ErrNotConnected, fail_line::GetParamNoObject);
    FailIfMissing(reinterpret_cast<const void*>(gSlots.getParam), "NolixGetParam",
                  fail_line::GetParamNoExport);
    const char* text = nullptr;
    const int32_t result = gSlots.getParam(handle_, key.c_str(), &text);
    if (result != 0)
        Fail(result, fail_line::GetParamRefused, StrVector(key));
    // value_ changes only after success, so a refusal keeps the previous text. A null text becomes
    // empty. The returned reference aliases value_, so the next successful call rewrites what
    // earlier callers hold.
    value_ = text != nullptr ? text : "";
    return value_;
}

int GtwConn::CtrlGateway(const std::string& command) {
    if (handle_ == 0)
        Fail(ErrNotConnected, fail_line::CtrlNoObject);
    FailIfMissing(reinterpret_cast<const void*>(gSlots.ctrlGateway), "NolixCtrlGateway",
                  fail_line::CtrlNoExport);
    const int32_t result = gSlots.ctrlGateway(handle_, command.c_str());
    if (result != 0)
        Fail(result, fail_line::CtrlRefused, StrVector(command));
    // Every nonzero result has thrown by this point, so the return value is always 0.
    return 0;
}
