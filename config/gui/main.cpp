// dorvuConf: shows the gateway's settings on three pages and saves them through `nolix -xmlgen`.
//
//     dorvuConf [--gateway HOST[:PORT]]      (default 127.0.0.1, port 39422)
//
// The arguments are checked before Qt starts, so a wrong one is reported on any terminal, also
// without a display (Qt would abort there). Qt's own command-line options are therefore not taken;
// its environment variables (QT_QPA_PLATFORM, ...) are.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "clientconn/GatewayOption.h"
#include "clientconn/QtHungarian.h"
#include "config/ConfTexts.h"
#include "config/XmlgenCommand.h"
#include "config/gui/ConfMainDlg.h"
#include "platform/SystemInfo.h"

namespace {

constexpr const char* kUsage = "usage: dorvuConf [--gateway HOST[:PORT]]\n";

// The gateway address from the arguments; false after the usage went to standard error.
bool ParseArguments(int argc, char** argv, std::string& gateway) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::cerr << kUsage;
            return false;
        }
    }
    std::string error;
    if (!ParseGatewayOption(arguments, gateway, error)) {
        std::cerr << "dorvuConf: " << error << "\n" << kUsage;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string gateway;
    if (!ParseArguments(argc, argv, gateway))
        return 2;
    QApplication application(argc, argv);
    QApplication::setApplicationName(conf_text::kAppTitle);
    InstallQtHungarian(application);

    MessageBoxMessenger messenger;
    // Without a registered service the gateway program is looked for beside this program.
    const PageContext context{gateway, &messenger,
                              MakeXmlgenRunner(platform::DirectoryOf(platform::ProgramPath()))};
    ConfMainDlg dialog(context);
    dialog.show();
    const int code = QApplication::exec();
    // A read still waiting on a silent gateway would hold the end of the program for up to 40 s, and
    // nothing is left to write: the program ends without waiting for it.
    if (dialog.ReaderBusy()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
