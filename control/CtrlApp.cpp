/*
 * Checks the command line before any display is needed, builds the Qt application, takes the
 * gateway address from the arguments Qt left, then joins the service, controller and window and
 * runs the event loop until the user ends the program.
 */
#include "control/CtrlApp.h"

#include <unistd.h>

#include <QApplication>
#include <QSystemTrayIcon>
#include <cstdio>
#include <string>
#include <vector>

#include "clientconn/GatewayOption.h"
#include "clientconn/QtHungarian.h"
#include "control/CtrlController.h"
#include "control/CtrlMainDlg.h"
#include "control/CtrlService.h"

int CtrlApp::Run(int argc, char** argv) {
    // Before the application object, which aborts the program when there is no display.
    if (!AcceptArgumentsEarly("nolixctrl", std::vector<std::string>(argv + 1, argv + argc)))
        return 2;
    QApplication application(argc, argv);
    InstallQtHungarian(application);
    // Qt has taken its own options out of the arguments.
    std::vector<std::string> arguments;
    // mid(1) skips the program name, as argv + 1 does above.
    for (const QString& argument : QApplication::arguments().mid(1))
        arguments.push_back(argument.toStdString());
    std::string gateway;
    if (!GatewayFromArguments("nolixctrl", arguments, gateway))
        return 2;
    ScmNolixService service;
    // The controller keeps a reference to the service, so declaration order matters: the dialog
    // goes first, then the controller, then the service.
    CtrlController controller(service, gateway);
    CtrlMainDlg dialog(controller, QSystemTrayIcon::isSystemTrayAvailable());
    dialog.Start();
    return RunUntilExit(controller);
}

int CtrlApp::RunUntilExit(CtrlController& controller) {
    const int code = QApplication::exec();
    if (controller.DropWork()) {
        // _exit skips stdio flushing, so every open stream's buffered output is written here
        // first.
        std::fflush(nullptr);
        _exit(code);
    }
    return code;
}
