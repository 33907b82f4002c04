// Everything the control program decides, free of the user interface: the tray icon and tip, which
// menu commands are enabled, the status text, and the service commands. The window (CtrlMainDlg)
// forwards the user's commands and the 3000 ms timer here, then shows the state read back.
//
//     ScmNolixService service;
//     CtrlController controller(service, "127.0.0.1");
//     controller.StartWorkers([&] { ask the window's thread to call DeliverResults });
//     controller.OnTimer();                        // poll: icon, tip, menu
//     controller.RefreshInfo();                    // status text from the gateway, read on a worker
//     ...
//     controller.DeliverResults();                 // on the window's thread, once woken
//     for (const std::string& text : controller.TakeMessages()) ...   // message boxes to show
//
// Work that may wait runs on two workers: reading the gateway and connect-gsm on one (a gateway that
// accepts and never answers holds it for the client library's whole answer wait), starting, stopping
// and restarting the service on the other, so neither holds up the window or the other. Without
// workers (the default, and what the logic tests use) that work runs inside the call that asks for
// it. Every public call and every result is handled on the owner's thread; the workers touch only the
// gateway connection and the service manager.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clientconn/GtwConn.h"
#include "control/CtrlService.h"
#include "control/CtrlWorker.h"

// The icons by their resource numbers.
enum class CtrlIcon { App = 128, Stopped = 130, NotAvailable = 131, Running = 132 };

// The waits of the service commands (a restart's wait for the stop, its start that the manager still
// refuses, a start that is still pending) read the state in steps of this length, up to this bound;
// a pending start counts it from its last sign of progress.
inline constexpr std::chrono::milliseconds kRestartPollStep{250};
inline constexpr std::chrono::milliseconds kRestartWaitBound{30000};

class CtrlController {
  public:
    // `gateway` is "host" or "host:port", as libnolixc takes it.
    CtrlController(CtrlService& service, std::string gateway);
    // Waits for the work under way (StopWorkers).
    ~CtrlController();
    CtrlController(const CtrlController&) = delete;
    CtrlController& operator=(const CtrlController&) = delete;

    // The pause between two state queries of a service command (a sleep); tests put in a clock of
    // their own.
    void SetPause(std::function<void(std::chrono::milliseconds)> pause) { pause_ = std::move(pause); }

    // From here on the waiting work runs on the two workers; `wake` is called from a worker's thread
    // whenever results are ready, and the owner then calls DeliverResults on its own thread.
    void StartWorkers(std::function<void()> wake);
    // Applies the results of the work that has ended (state, status text, messages).
    void DeliverResults();
    // Waits for the work under way, applies its results, and runs later work inside the calls again.
    // Work that those results would start (a refresh after a command) is left out.
    void StopWorkers();
    // The program ends: the work not yet started is dropped, and nothing is started any more. True
    // while a job is still under way (a read waiting for a gateway that does not answer, a service
    // command): the caller then ends the process without waiting for it and without destroying this
    // controller under it. False when the workers have ended (StopWorkers).
    bool DropWork();

    // Reads the gateway's settings and composes the status text. A refresh asked for while one is
    // under way runs once more after it (with workers), or not at all when asked from inside it.
    void RefreshInfo();
    // The service poll: icon, tip and the service menu commands follow the service's state. A change
    // of state or of the service's process refreshes the status text, so that it never goes stale.
    void OnTimer();
    // Starts the service and follows its state until it runs or has stopped again (bounded); a start
    // that ended stopped becomes a message with its exit codes and the gateway's log.
    void OnStartServer();
    void OnStopServer();
    // Stop, wait until the service has stopped (only when it was stopping), then start as above.
    void OnRestartServer();
    // Asks the gateway to reconnect its GSM device; a refusal becomes a message with the gateway's
    // reason. The command is greyed, and asking again does nothing, until that one has ended.
    void OnConnectGsm();
    // The window goes into the tray: the tip becomes the text of the GSM menu command until the next
    // poll.
    void OnHideToTray();

    CtrlIcon CurrentIcon() const { return icon_; }
    const std::string& Tip() const { return tip_; }
    const std::string& InfoText() const { return info_; }
    // What is under way, for the window to show: "" when nothing is.
    std::string ProgressText() const;
    bool IsReading() const { return gatewayJobs_ > 0; }
    bool IsServiceBusy() const { return serviceJobs_ > 0; }
    // Menu commands not named by the poll or the GSM state are always enabled; the service commands
    // are greyed while one of them is under way, the GSM command while it is queued or under way.
    bool IsEnabled(int commandId) const;
    // Texts for message boxes since the last call, oldest first.
    std::vector<std::string> TakeMessages();

  private:
    // The six settings in the order they are read; a value that could not be read is unset.
    using SettingsRead = std::vector<std::optional<std::string>>;
    using Messages = std::vector<std::string>;

    void RunOnGateway(CtrlWorker::Job job);
    void RunOnService(std::function<Messages()> command);
    void ServiceCommandDone(const Messages& messages);
    // The poll itself; true when it refreshed the status text.
    bool Poll();

    // On the gateway worker.
    void ProbeConnection();
    SettingsRead ReadSettings();
    void CloseConnection();
    std::string SendConnectGsm(const std::string& logPath);

    // On the service worker: they touch only the service and the pause.
    Messages StartAndFollow() const;
    Messages StopCommand() const;
    Messages RestartCommand() const;
    void FollowStart(Messages& messages) const;
    void WaitUntilStopped(bool stopAccepted) const;
    void StartAfterStop(Messages& messages) const;
    std::string LogPointer(const std::string& logPath) const;

    void ApplySettings(const SettingsRead& read);
    void ForgetSettings();
    void ComposeInfo();
    void ApplyState(uint32_t error, uint32_t state);
    std::string HostLineText() const;
    // The gateway's log as this machine sees it; empty for a gateway elsewhere or one not read yet.
    std::string LocalLogPath() const;

    CtrlService& service_;
    std::string gateway_;
    GtwConn connection_;
    std::function<void(std::chrono::milliseconds)> pause_;
    std::unique_ptr<CtrlWorker> gatewayWorker_;
    std::unique_ptr<CtrlWorker> serviceWorker_;
    bool discardWork_ = false;
    bool ending_ = false;
    int gatewayJobs_ = 0;
    int serviceJobs_ = 0;

    // The gateway's values from its last read; unset while unknown: before the first read, after a
    // read that did not get them, and from the moment the service is found no longer running.
    std::optional<std::string> smsSupport_, mailSupport_, gtwLocation_, gtwVersion_, xsdLocation_, gtwPort_;
    bool refreshing_ = false;
    bool connectingGsm_ = false;
    bool refreshAgain_ = false;
    CtrlIcon icon_ = CtrlIcon::App;
    std::optional<pid_t> processId_;
    std::string tip_;
    std::string info_;
    std::map<int, bool> enabled_;
    std::vector<std::string> messages_;
};
