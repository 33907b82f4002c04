// Plays a user of nolixctrl on the offscreen platform: the window comes up over the gateway named on
// the command line and a service that is slow to restart, the user asks for a restart and for the GSM
// device (twice, and a refresh on top), then picks the exit command at once. The program then ends
// as nolixctrl does. "exit" on standard output marks the moment of the exit command.
//
//     ctrl_user_exit 127.0.0.1:40000
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "control/CtrlApp.h"
#include "control/CtrlController.h"
#include "control/CtrlMainDlg.h"
#include "control/CtrlTexts.h"
#include "platform/scm/ScmStatus.h"

namespace {

// A service that runs and never stops: a restart waits for the stop to its whole bound.
class RunningService : public CtrlService {
  public:
    uint32_t QueryStatus(CtrlServiceStatus& status) override {
        status.state = scm::SERVICE_RUNNING;
        status.processId = 100;
        return 0;
    }
    uint32_t Start() override { return 0; }
    uint32_t Stop() override { return 0; }
    std::string ProgramDirectory() override { return ""; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: ctrl_user_exit HOST:PORT\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    RunningService service;
    CtrlController controller(service, argv[1]);
    CtrlMainDlg dialog(controller, false);
    dialog.Start();
    dialog.OnTimer();
    dialog.Action(ids::MenuRestart)->trigger();
    dialog.Action(ids::MenuConnectGsm)->trigger();
    dialog.Action(ids::MenuConnectGsm)->trigger();
    dialog.RefreshInfo();
    QTimer::singleShot(0, &dialog, [&dialog] {
        std::puts("exit");
        std::fflush(stdout);
        dialog.Action(ids::MenuExit)->trigger();
    });
    return CtrlApp::RunUntilExit(controller);
}
