#include "control/CtrlController.h"

#include <thread>

#include "control/CtrlTexts.h"
#include "platform/SysError.h"
#include "platform/scm/ScmCodes.h"
#include "platform/scm/ScmStatus.h"

namespace {

// The key that also probes the connection.
constexpr const char* kSmsSupport = "sms_support";

// Clears the refresh guard however the refresh ends.
class GuardReset {
  public:
    explicit GuardReset(bool& guard) : guard_(guard) { guard_ = true; }
    ~GuardReset() { guard_ = false; }
    GuardReset(const GuardReset&) = delete;
    GuardReset& operator=(const GuardReset&) = delete;

  private:
    bool& guard_;
};

// The host part of "host", "host:port" or "[v6-address]:port".
std::string HostPart(const std::string& gateway) {
    if (!gateway.empty() && gateway.front() == '[')
        return gateway.substr(1, gateway.find(']') - 1);
    const size_t colon = gateway.find(':');
    if (colon != std::string::npos && gateway.find(':', colon + 1) == std::string::npos)
        return gateway.substr(0, colon);
    return gateway;
}

}  // namespace

CtrlController::CtrlController(CtrlService& service, std::string gateway)
    : service_(service),
      gateway_(std::move(gateway)),
      pause_([](std::chrono::milliseconds step) { std::this_thread::sleep_for(step); }),
      tip_(LoadText(ids::MenuConnectGsm)) {}

void CtrlController::RefreshInfo() {
    if (refreshing_)
        return;
    GuardReset guard(refreshing_);
    ProbeConnection();
    ReadSettings();
    ComposeInfo();
}

// A connection that cannot answer is made again; a failure here shows in the reads that follow.
void CtrlController::ProbeConnection() {
    try {
        connection_.GetParam(kSmsSupport);
    } catch (...) {
        try {
            connection_.Close();
            connection_.Connect(gateway_);
        } catch (...) {
        }
    }
}

// Each setting is read on its own: a refused key (a gateway without a phone refuses sms_support)
// keeps only its own old value and does not hide the settings after it.
void CtrlController::ReadSettings() {
    const std::pair<const char*, std::string*> settings[] = {
        {"xsd_location", &xsdLocation_}, {"gtw_port", &gtwPort_},         {kSmsSupport, &smsSupport_},
        {"mail_support", &mailSupport_}, {"gtw_location", &gtwLocation_}, {"gtw_version", &gtwVersion_},
    };
    for (const auto& [key, member] : settings) {
        try {
            *member = connection_.GetParam(key);
            if (member == &smsSupport_)
                enabled_[ids::MenuConnectGsm] = smsSupport_ != "1";
        } catch (const std::exception&) {
        }
    }
}

std::string CtrlController::HostLineText() const {
    const std::string host = HostPart(gateway_);
    if (host == "127.0.0.1" || host == "::1" || host == "localhost")
        return "localhost";
    return host;
}

void CtrlController::ComposeInfo() {
    auto support = [](const std::string& flag) {
        return LoadText(flag == "1" ? ids::Supported : ids::NotSupported);
    };
    std::string info = LoadText(ids::InfoHeading);
    info += LoadFmt(ids::InfoHost, HostLineText().c_str());
    info += LoadFmt(ids::InfoSms, support(smsSupport_));
    info += LoadFmt(ids::InfoMail, support(mailSupport_));
    info += LoadFmt(ids::InfoXsdLocation, xsdLocation_.c_str());
    info += LoadFmt(ids::InfoLocation, gtwLocation_.c_str());
    info += LoadFmt(ids::InfoVersion, gtwVersion_.c_str());
    info += LoadFmt(ids::InfoPort, gtwPort_.c_str());
    switch (icon_) {
        case CtrlIcon::NotAvailable:
            info += LoadFmt(ids::InfoState, LoadText(ids::StateNotAvailable));
            break;
        case CtrlIcon::Stopped:
            info += LoadFmt(ids::InfoState, LoadText(ids::StateStopped));
            break;
        case CtrlIcon::Running:
            info += LoadFmt(ids::InfoState, LoadText(ids::StateRunning));
            break;
        case CtrlIcon::App:
            break;
    }
    info_ = info;
}

void CtrlController::OnTimer() {
    uint32_t state = 0;
    const uint32_t error = service_.QueryState(state);
    const CtrlIcon before = icon_;
    ApplyState(error, state);
    if (icon_ != before)
        RefreshInfo();
}

void CtrlController::ApplyState(uint32_t error, uint32_t state) {
    if (error != 0) {
        icon_ = CtrlIcon::NotAvailable;
        tip_ = LoadText(ids::TipNotAvailable);
        return;
    }
    const bool running = state == scm::SERVICE_RUNNING;
    icon_ = running ? CtrlIcon::Running : CtrlIcon::Stopped;
    tip_ = LoadText(running ? ids::TipRunning : ids::TipStopped);
    enabled_[ids::MenuStart] = !running;
    enabled_[ids::MenuStop] = running;
    enabled_[ids::MenuRestart] = running;
}

void CtrlController::AddServiceMessage(int commandId, uint32_t error) {
    messages_.push_back(MenuText(commandId) + ": " + platform::SystemErrorText(static_cast<int>(error)));
}

bool CtrlController::StartService() {
    const uint32_t error = service_.Start();
    if (error != 0)
        AddServiceMessage(ids::MenuStart, error);
    return error == 0;
}

uint32_t CtrlController::StopService() {
    const uint32_t error = service_.Stop();
    // The gateway's session ends with the service; the next refresh connects again.
    try {
        connection_.Close();
    } catch (const std::exception&) {
    }
    return error;
}

void CtrlController::OnStartServer() {
    StartService();
}

void CtrlController::OnStopServer() {
    const uint32_t error = StopService();
    if (error != 0)
        AddServiceMessage(ids::MenuStop, error);
}

void CtrlController::OnRestartServer() {
    const uint32_t stopError = StopService();
    // A service that is not running has nothing to stop: restart then simply starts it.
    if (stopError != 0 && stopError != scm::ERROR_SERVICE_NOT_ACTIVE)
        AddServiceMessage(ids::MenuRestart, stopError);
    WaitUntilStopped(stopError == 0);
    StartAfterStop();
}

// A service reads as stopped once it has reported so, a moment before its process has ended; until
// then the manager refuses a start as "already running". That refusal is tried again in the same
// short steps, up to the same bound, while the service still reads as stopped.
void CtrlController::StartAfterStop() {
    for (auto waited = std::chrono::milliseconds(0);; waited += kRestartPollStep) {
        const uint32_t error = service_.Start();
        uint32_t state = 0;
        if (error != scm::ERROR_SERVICE_ALREADY_RUNNING || waited >= kRestartWaitBound ||
            service_.QueryState(state) != 0 || state != scm::SERVICE_STOPPED) {
            if (error != 0)
                AddServiceMessage(ids::MenuStart, error);
            return;
        }
        pause_(kRestartPollStep);
    }
}

void CtrlController::WaitUntilStopped(bool stopAccepted) {
    uint32_t state = 0;
    if (service_.QueryState(state) != 0 || state == scm::SERVICE_STOPPED)
        return;
    if (!stopAccepted && state != scm::SERVICE_STOP_PENDING)
        return;
    for (auto waited = std::chrono::milliseconds(0); waited < kRestartWaitBound; waited += kRestartPollStep) {
        pause_(kRestartPollStep);
        if (service_.QueryState(state) != 0 || state == scm::SERVICE_STOPPED)
            return;
    }
}

void CtrlController::OnConnectGsm() {
    ProbeConnection();
    try {
        connection_.CtrlGateway("connect-gsm");
    } catch (const NolixExcept& e) {
        messages_.push_back(e.what());
    }
    RefreshInfo();
}

void CtrlController::OnHideToTray() {
    tip_ = LoadText(ids::MenuConnectGsm);
}

bool CtrlController::IsEnabled(int commandId) const {
    const auto found = enabled_.find(commandId);
    return found == enabled_.end() || found->second;
}

std::vector<std::string> CtrlController::TakeMessages() {
    std::vector<std::string> taken;
    taken.swap(messages_);
    return taken;
}
