// Everything the control program decides, free of the user interface: the tray icon and tip, which
// menu commands are enabled, the status text, and the service commands. The window (CtrlMainDlg)
// forwards the user's commands and the 3000 ms timer here, then shows the state read back.
//
//     ScmNolixService service;
//     CtrlController controller(service, "127.0.0.1");
//     controller.OnTimer();                        // poll: icon, tip, menu
//     controller.RefreshInfo();                    // status text from the gateway
//     for (const std::string& text : controller.TakeMessages()) ...   // message boxes to show
//
// Single-threaded: it runs on the user-interface thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clientconn/GtwConn.h"
#include "control/CtrlService.h"

// The icons by their resource numbers.
enum class CtrlIcon { App = 128, Stopped = 130, NotAvailable = 131, Running = 132 };

// Restart waits for the stop in steps of this length, up to this bound.
inline constexpr std::chrono::milliseconds kRestartPollStep{250};
inline constexpr std::chrono::milliseconds kRestartWaitBound{30000};

class CtrlController {
  public:
    // `gateway` is "host" or "host:port", as libnolixc takes it.
    CtrlController(CtrlService& service, std::string gateway);

    // The pause between two state queries of a restart (a sleep); tests put in a clock of their own.
    void SetPause(std::function<void(std::chrono::milliseconds)> pause) { pause_ = std::move(pause); }

    // Reads the gateway's settings and composes the status text. Does nothing when called from inside
    // itself.
    void RefreshInfo();
    // The service poll: icon, tip and the service menu commands follow the service's state. A change
    // of state also refreshes the status text, so that its state line never goes stale.
    void OnTimer();
    void OnStartServer();
    void OnStopServer();
    // Stop, wait until the service has stopped (only when it was stopping), then start.
    void OnRestartServer();
    // Asks the gateway to reconnect its GSM device; a refusal becomes a message.
    void OnConnectGsm();
    // The window goes into the tray: the tip becomes the text of the GSM menu command until the next
    // poll.
    void OnHideToTray();

    CtrlIcon CurrentIcon() const { return icon_; }
    const std::string& Tip() const { return tip_; }
    const std::string& InfoText() const { return info_; }
    // Menu commands not named by the poll or the GSM state are always enabled.
    bool IsEnabled(int commandId) const;
    // Texts for message boxes since the last call, oldest first.
    std::vector<std::string> TakeMessages();

  private:
    void ProbeConnection();
    void ReadSettings();
    void ComposeInfo();
    void ApplyState(uint32_t error, uint32_t state);
    // Sends the stop control and ends the gateway session; 0 or the manager's error.
    uint32_t StopService();
    // Starts the service; a refusal becomes a message.
    bool StartService();
    // Waits in short steps, up to a bound, until the service has stopped; only when the stop was
    // accepted or the service is stopping anyway, so that a refused stop never holds up the window.
    void WaitUntilStopped(bool stopAccepted);
    // Starts a service that has just stopped; a refusal becomes a message.
    void StartAfterStop();
    void AddServiceMessage(int commandId, uint32_t error);
    std::string HostLineText() const;

    CtrlService& service_;
    std::string gateway_;
    GtwConn connection_;
    std::function<void(std::chrono::milliseconds)> pause_;

    std::string smsSupport_, mailSupport_, gtwLocation_, gtwVersion_, xsdLocation_, gtwPort_;
    bool refreshing_ = false;
    CtrlIcon icon_ = CtrlIcon::App;
    std::string tip_;
    std::string info_;
    std::map<int, bool> enabled_;
    std::vector<std::string> messages_;
};
