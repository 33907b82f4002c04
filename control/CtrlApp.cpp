#include "control/CtrlApp.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <iostream>
#include <string>
#include <vector>

#include "clientconn/GatewayOption.h"
#include "clientconn/QtHungarian.h"
#include "control/CtrlController.h"
#include "control/CtrlMainDlg.h"
#include "control/CtrlService.h"

int CtrlApp::Run(int argc, char** argv) {
    QApplication application(argc, argv);
    InstallQtHungarian(application);
    // Qt has taken its own options out of the arguments.
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments().mid(1))
        arguments.push_back(argument.toStdString());
    std::string gateway, error;
    if (!ParseGatewayOption(arguments, gateway, error)) {
        std::cerr << "nolixctrl: " << error << "\nusage: nolixctrl [--gateway HOST[:PORT]]\n";
        return 2;
    }
    ScmNolixService service;
    CtrlController controller(service, gateway);
    CtrlMainDlg dialog(controller, QSystemTrayIcon::isSystemTrayAvailable());
    dialog.Start();
    return QApplication::exec();
}
