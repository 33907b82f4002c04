#include "control/CtrlController.h"

#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "control/CtrlTexts.h"
#include "gateway/Log.h"
#include "platform/scm/ScmCodes.h"
#include "platform/scm/ScmStatus.h"

namespace {

// The key that also probes the connection.
constexpr const char* kSmsSupport = "sms_support";
// The settings the status text shows, in the order they are read.
constexpr const char* kSettingKeys[] = {"xsd_location", "gtw_port",     kSmsSupport,
                                        "mail_support", "gtw_location", "gtw_version"};

// The host part of "host", "host:port" or "[v6-address]:port".
std::string HostPart(const std::string& gateway) {
    if (!gateway.empty() && gateway.front() == '[')
        return gateway.substr(1, gateway.find(']') - 1);
    const size_t colon = gateway.find(':');
    if (colon != std::string::npos && gateway.find(':', colon + 1) == std::string::npos)
        return gateway.substr(0, colon);
    return gateway;
}

bool IsThisMachine(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

std::string ServiceMessage(int commandId, uint32_t error) {
    return MenuText(commandId) + ": " + ServiceErrorText(error);
}

// The size of a file, or nullopt when it cannot be read.
std::optional<std::streamoff> FileSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return std::nullopt;
    return static_cast<std::streamoff>(file.tellg());
}

// The message of the last error line ("[E] date time - message") written to the log from `offset`
// on; "" when there is none.
std::string LastErrorLoggedSince(const std::string& path, std::streamoff offset) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(offset);
    std::string line, message;
    while (std::getline(file, line)) {
        const size_t dash = line.find(" - ");
        if (line.rfind("[E] ", 0) == 0 && dash != std::string::npos)
            message = line.substr(dash + 3);
    }
    return message;
}

}  // namespace

CtrlController::CtrlController(CtrlService& service, std::string gateway)
    : service_(service),
      gateway_(std::move(gateway)),
      pause_([](std::chrono::milliseconds step) { std::this_thread::sleep_for(step); }),
      tip_(LoadText(ids::MenuConnectGsm)) {
    // What the window shows before the first read has come back: the headings, nothing read.
    ComposeInfo();
}

CtrlController::~CtrlController() {
    StopWorkers();
}

void CtrlController::StartWorkers(std::function<void()> wake) {
    StopWorkers();
    gatewayWorker_ = std::make_unique<CtrlWorker>(wake);
    serviceWorker_ = std::make_unique<CtrlWorker>(wake);
}

void CtrlController::DeliverResults() {
    if (gatewayWorker_)
        gatewayWorker_->Deliver();
    if (serviceWorker_)
        serviceWorker_->Deliver();
}

void CtrlController::StopWorkers() {
    std::unique_ptr<CtrlWorker> gatewayWorker = std::move(gatewayWorker_);
    std::unique_ptr<CtrlWorker> serviceWorker = std::move(serviceWorker_);
    if (!gatewayWorker)
        return;
    serviceWorker->Finish();
    gatewayWorker->Finish();
    discardWork_ = true;
    serviceWorker->Deliver();
    gatewayWorker->Deliver();
    discardWork_ = false;
}

bool CtrlController::DropWork() {
    ending_ = true;
    if (!gatewayWorker_)
        return false;
    const bool serviceBusy = serviceWorker_->DropQueued();
    const bool gatewayBusy = gatewayWorker_->DropQueued();
    if (serviceBusy || gatewayBusy)
        return true;
    StopWorkers();
    return false;
}

// The job runs on the gateway worker (or at once); its completion on the owner's thread.
void CtrlController::RunOnGateway(CtrlWorker::Job job) {
    if (ending_)
        return;
    ++gatewayJobs_;
    CtrlWorker::Job counted = [this, job = std::move(job)] {
        CtrlWorker::Completion completion = job();
        return [this, completion = std::move(completion)] {
            --gatewayJobs_;
            completion();
        };
    };
    if (gatewayWorker_)
        gatewayWorker_->Submit(std::move(counted));
    else
        counted()();
}

void CtrlController::RunOnService(std::function<Messages()> command) {
    if (ending_)
        return;
    ++serviceJobs_;
    CtrlWorker::Job job = [this, command = std::move(command)] {
        Messages messages = command();
        return [this, messages = std::move(messages)] { ServiceCommandDone(messages); };
    };
    if (serviceWorker_)
        serviceWorker_->Submit(std::move(job));
    else
        job()();
}

// Whatever a command did, the state and the status text are read again at once.
void CtrlController::ServiceCommandDone(const Messages& messages) {
    --serviceJobs_;
    messages_.insert(messages_.end(), messages.begin(), messages.end());
    if (!Poll())
        RefreshInfo();
}

void CtrlController::RefreshInfo() {
    if (discardWork_)
        return;
    if (refreshing_) {
        // A read under way may have started before what made this one necessary.
        if (gatewayWorker_)
            refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    RunOnGateway([this] {
        ProbeConnection();
        SettingsRead read = ReadSettings();
        return [this, read = std::move(read)] {
            refreshing_ = false;
            ApplySettings(read);
            ComposeInfo();
            if (refreshAgain_) {
                refreshAgain_ = false;
                RefreshInfo();
            }
        };
    });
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

// Each setting is read on its own: a refused key does not hide the settings after it. A gateway
// without a phone refuses sms_support as not supported: that is its answer, "0", once the gateway has
// answered any key at all (a client library without the call refuses every key the same way).
CtrlController::SettingsRead CtrlController::ReadSettings() {
    SettingsRead read;
    std::optional<size_t> smsRefusedAt;
    bool answered = false;
    for (const char* key : kSettingKeys) {
        try {
            read.emplace_back(connection_.GetParam(key));
            answered = true;
        } catch (const NolixExcept& e) {
            if (std::string_view(key) == kSmsSupport && e.GetCode() == ErrNotSupported)
                smsRefusedAt = read.size();
            read.emplace_back(std::nullopt);
        } catch (const std::exception&) {
            read.emplace_back(std::nullopt);
        }
    }
    if (smsRefusedAt && answered)
        read[*smsRefusedAt] = "0";
    return read;
}

void CtrlController::ApplySettings(const SettingsRead& read) {
    std::optional<std::string>* const members[] = {&xsdLocation_, &gtwPort_,     &smsSupport_,
                                                   &mailSupport_, &gtwLocation_, &gtwVersion_};
    for (size_t i = 0; i < std::size(members); ++i)
        *members[i] = i < read.size() ? read[i] : std::nullopt;
    // Reconnecting the phone is offered unless the gateway says it is connected.
    enabled_[ids::MenuConnectGsm] = smsSupport_ != "1";
}

void CtrlController::ForgetSettings() {
    ApplySettings({});
}

void CtrlController::CloseConnection() {
    // The gateway's session ends with the service; the next refresh connects again.
    RunOnGateway([this] {
        try {
            connection_.Close();
        } catch (const std::exception&) {
        }
        return [] {};
    });
}

std::string CtrlController::HostLineText() const {
    const std::string host = HostPart(gateway_);
    return IsThisMachine(host) ? "localhost" : host;
}

std::string CtrlController::LocalLogPath() const {
    if (!gtwLocation_ || gtwLocation_->empty() || !IsThisMachine(HostPart(gateway_)))
        return "";
    return *gtwLocation_ + kLogFileName;
}

void CtrlController::ComposeInfo() {
    auto support = [](const std::optional<std::string>& flag) {
        if (!flag)
            return LoadText(ids::Unknown);
        return LoadText(*flag == "1" ? ids::Supported : ids::NotSupported);
    };
    auto value = [](const std::optional<std::string>& text) {
        return text ? text->c_str() : LoadText(ids::Unknown);
    };
    std::string info = LoadText(ids::InfoHeading);
    info += LoadFmt(ids::InfoHost, HostLineText().c_str());
    info += LoadFmt(ids::InfoSms, support(smsSupport_));
    info += LoadFmt(ids::InfoMail, support(mailSupport_));
    info += LoadFmt(ids::InfoXsdLocation, value(xsdLocation_));
    info += LoadFmt(ids::InfoLocation, value(gtwLocation_));
    info += LoadFmt(ids::InfoVersion, value(gtwVersion_));
    info += LoadFmt(ids::InfoPort, value(gtwPort_));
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

std::string CtrlController::ProgressText() const {
    if (IsServiceBusy())
        return LoadText(ids::ProgressService);
    if (IsReading())
        return LoadText(ids::ProgressReading);
    return "";
}

void CtrlController::OnTimer() {
    Poll();
}

bool CtrlController::Poll() {
    CtrlServiceStatus status;
    const uint32_t error = service_.QueryStatus(status);
    const CtrlIcon before = icon_;
    ApplyState(error, status.state);
    // A restart between two polls reads running both times, but with another process.
    const std::optional<pid_t> processId = error == 0 ? std::optional<pid_t>(status.processId) : std::nullopt;
    const bool newProcess = processId_ && processId && *processId_ != *processId;
    processId_ = processId;
    if (icon_ == before && !newProcess)
        return false;
    // A gateway that is no longer running has no values: they are unknown until a read gets them
    // again (a gateway run outside the service manager still answers the read that follows).
    if (icon_ != CtrlIcon::Running)
        ForgetSettings();
    // The state line follows at once, whatever the gateway read takes.
    ComposeInfo();
    RefreshInfo();
    return true;
}

void CtrlController::ApplyState(uint32_t error, uint32_t state) {
    if (error != 0) {
        icon_ = CtrlIcon::NotAvailable;
        tip_ = LoadText(ids::TipNotAvailable);
        // A service that is not installed cannot be stopped; other failures leave the menu alone.
        if (error == scm::ERROR_SERVICE_DOES_NOT_EXIST) {
            enabled_[ids::MenuStop] = false;
            enabled_[ids::MenuRestart] = false;
        }
        return;
    }
    const bool running = state == scm::SERVICE_RUNNING;
    icon_ = running ? CtrlIcon::Running : CtrlIcon::Stopped;
    tip_ = LoadText(running ? ids::TipRunning : ids::TipStopped);
    enabled_[ids::MenuStart] = !running;
    enabled_[ids::MenuStop] = running;
    enabled_[ids::MenuRestart] = running;
}

void CtrlController::OnStartServer() {
    RunOnService([this] { return StartAndFollow(); });
}

void CtrlController::OnStopServer() {
    RunOnService([this] { return StopCommand(); });
    CloseConnection();
}

void CtrlController::OnRestartServer() {
    RunOnService([this] { return RestartCommand(); });
    CloseConnection();
}

CtrlController::Messages CtrlController::StartAndFollow() const {
    Messages messages;
    if (const uint32_t error = service_.Start())
        messages.push_back(ServiceMessage(ids::MenuStart, error));
    else
        FollowStart(messages);
    return messages;
}

CtrlController::Messages CtrlController::StopCommand() const {
    Messages messages;
    if (const uint32_t error = service_.Stop())
        messages.push_back(ServiceMessage(ids::MenuStop, error));
    return messages;
}

CtrlController::Messages CtrlController::RestartCommand() const {
    Messages messages;
    const uint32_t stopError = service_.Stop();
    // A service that is not running has nothing to stop: restart then simply starts it.
    if (stopError != 0 && stopError != scm::ERROR_SERVICE_NOT_ACTIVE)
        messages.push_back(ServiceMessage(ids::MenuRestart, stopError));
    WaitUntilStopped(stopError == 0);
    StartAfterStop(messages);
    return messages;
}

// A started service runs once its program has bound the gateway's port and read its settings; one that
// fails there stops again with its exit codes. Followed as `nolixsc start` does: the bound counts from
// the service's last sign of progress (a new state or checkpoint).
void CtrlController::FollowStart(Messages& messages) const {
    CtrlServiceStatus last;
    auto sinceProgress = std::chrono::milliseconds(0);
    for (bool first = true;; first = false) {
        CtrlServiceStatus status;
        if (const uint32_t error = service_.QueryStatus(status)) {
            messages.push_back(ServiceMessage(ids::MenuStart, error));
            return;
        }
        if (status.state == scm::SERVICE_RUNNING)
            return;
        if (status.state == scm::SERVICE_STOPPED) {
            // Copied before LogPointer formats its own line into the same per-thread text.
            std::string message = LoadFmt(ids::StartEndedStopped, MenuText(ids::MenuStart).c_str(),
                                          ServiceErrorText(status.exitCode).c_str(), status.serviceExitCode);
            messages.push_back(message + LogPointer(service_.ProgramDirectory()));
            return;
        }
        if (first || status.state != last.state || status.checkPoint != last.checkPoint)
            sinceProgress = std::chrono::milliseconds(0);
        if (sinceProgress >= kRestartWaitBound) {
            std::string message = LoadFmt(ids::StartNoAnswer, MenuText(ids::MenuStart).c_str());
            messages.push_back(message + LogPointer(service_.ProgramDirectory()));
            return;
        }
        last = status;
        pause_(kRestartPollStep);
        sinceProgress += kRestartPollStep;
    }
}

// "\nRészletek a kiszolgáló naplójában: <directory>nolix.log", or "" without a directory.
std::string CtrlController::LogPointer(const std::string& directory) const {
    return directory.empty() ? ""
                             : std::string("\n") + LoadFmt(ids::SeeLog, (directory + kLogFileName).c_str());
}

// A service reads as stopped once it has reported so, a moment before its process has ended; until
// then the manager refuses a start as "already running". That refusal is tried again in the same
// short steps, up to the same bound, while the service still reads as stopped.
void CtrlController::StartAfterStop(Messages& messages) const {
    for (auto waited = std::chrono::milliseconds(0);; waited += kRestartPollStep) {
        const uint32_t error = service_.Start();
        if (error == 0) {
            FollowStart(messages);
            return;
        }
        CtrlServiceStatus status;
        if (error != scm::ERROR_SERVICE_ALREADY_RUNNING || waited >= kRestartWaitBound ||
            service_.QueryStatus(status) != 0 || status.state != scm::SERVICE_STOPPED) {
            messages.push_back(ServiceMessage(ids::MenuStart, error));
            return;
        }
        pause_(kRestartPollStep);
    }
}

void CtrlController::WaitUntilStopped(bool stopAccepted) const {
    CtrlServiceStatus status;
    if (service_.QueryStatus(status) != 0 || status.state == scm::SERVICE_STOPPED)
        return;
    if (!stopAccepted && status.state != scm::SERVICE_STOP_PENDING)
        return;
    for (auto waited = std::chrono::milliseconds(0); waited < kRestartWaitBound; waited += kRestartPollStep) {
        pause_(kRestartPollStep);
        if (service_.QueryStatus(status) != 0 || status.state == scm::SERVICE_STOPPED)
            return;
    }
}

void CtrlController::OnConnectGsm() {
    // Each one waits for the gateway's answer in turn: more than one would only repeat the same wait.
    if (connectingGsm_)
        return;
    connectingGsm_ = true;
    const std::string logPath = LocalLogPath();
    RunOnGateway([this, logPath] {
        ProbeConnection();
        std::string message = SendConnectGsm(logPath);
        return [this, message = std::move(message)] {
            connectingGsm_ = false;
            if (!message.empty())
                messages_.push_back(message);
            RefreshInfo();
        };
    });
}

// "" when the gateway took the command. A refusal names the command, the code's text and number, and
// the reason the gateway wrote into its log meanwhile (or where its log is).
std::string CtrlController::SendConnectGsm(const std::string& logPath) {
    const std::optional<std::streamoff> logSize = logPath.empty() ? std::nullopt : FileSize(logPath);
    try {
        connection_.CtrlGateway("connect-gsm");
        return "";
    } catch (const NolixExcept& e) {
        std::ostringstream message;
        message << MenuText(ids::MenuConnectGsm) << ": " << e.GetCodeText() << " (" << e.GetCode() << ")";
        const std::string reason = logSize ? LastErrorLoggedSince(logPath, *logSize) : "";
        if (!reason.empty())
            message << "\n" << LoadFmt(ids::GatewayReason, reason.c_str());
        else if (!logPath.empty())
            message << "\n" << LoadFmt(ids::SeeLog, logPath.c_str());
        return message.str();
    }
}

void CtrlController::OnHideToTray() {
    tip_ = LoadText(ids::MenuConnectGsm);
}

bool CtrlController::IsEnabled(int commandId) const {
    const bool serviceCommand =
        commandId == ids::MenuStart || commandId == ids::MenuStop || commandId == ids::MenuRestart;
    if (serviceCommand && IsServiceBusy())
        return false;
    if (commandId == ids::MenuConnectGsm && connectingGsm_)
        return false;
    const auto found = enabled_.find(commandId);
    return found == enabled_.end() || found->second;
}

std::vector<std::string> CtrlController::TakeMessages() {
    std::vector<std::string> taken;
    taken.swap(messages_);
    return taken;
}
