// The control program's window and tray icon: a thin view over CtrlController.
//
// With a notification area (QSystemTrayIcon::isSystemTrayAvailable()) the program starts hidden in
// it: a left click opens the window and removes the icon, minimise, the close box, Enter and Escape
// put the window back into the tray, and the tray menu holds every command. Without one the window
// starts shown and behaves as any window (closing it ends the program); its right-click and
// menu-key menu is the same menu.
//
// The controller's waiting work (gateway reads, connect-gsm, service commands) runs on its workers;
// the window shows what is under way below the status text, keeps taking input meanwhile, and shows
// the results when they arrive.
#pragma once

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <map>

#include "control/CtrlController.h"

class QGridLayout;
class QLabel;

class CtrlMainDlg : public QWidget {
  public:
    static constexpr int kPollPeriodMs = 3000;

    CtrlMainDlg(CtrlController& controller, bool useTray);
    // Waits for the controller's work under way.
    ~CtrlMainDlg() override;

    // Window start-up: status text, tray icon or shown window, and the poll timer.
    void Start();

    QMenu& TrayMenu() { return menu_; }
    QAction* Action(int commandId) const;
    // Null without a notification area.
    QSystemTrayIcon* Tray() const { return tray_; }
    // The status text as shown: one row of cells per line.
    QWidget& InfoPanel() { return *info_; }
    // The line that says what is under way; empty when nothing is.
    QLabel& ProgressLine() { return *progress_; }

    void RefreshInfo();
    void OnTimer();
    void OnOpen();
    void OnConnectGsm();
    void HideToTray();
    void ShowTrayMenu(const QPoint& position);
    void OnExit();

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void BuildMenu();
    void AddCommand(int commandId, void (CtrlMainDlg::*handler)());
    void AddServiceCommand(int commandId, void (CtrlController::*handler)());
    void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);
    // Runs one controller step, then shows its outcome.
    void Run(void (CtrlController::*step)());
    // Shows what the controller holds: icon, tip, menu states, status text, then its messages.
    void Sync();
    void ShowInfo(const std::string& infoText);
    void ShowProgress();
    void ShowMessages();
    // Grows the window to show its contents, within the screen, and keeps it on the screen.
    void FitToScreen();

    CtrlController& controller_;
    QMenu menu_;
    std::map<int, QAction*> actions_;
    QSystemTrayIcon* tray_ = nullptr;
    QWidget* info_ = nullptr;
    QGridLayout* infoGrid_ = nullptr;
    QLabel* progress_ = nullptr;
    std::string shownInfo_;
    QTimer timer_;
    bool exiting_ = false;
};
