// dorvuConf: shows the gateway's settings on three pages and saves them through `nolix -xmlgen`.
//
//     dorvuConf [--gateway HOST[:PORT]]      (default 127.0.0.1, port 39422)
//
// A request for the usage, a malformed --gateway and an unknown "--" option are refused before Qt
// starts, so they are reported on any terminal, also without a display (Qt would abort there).
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "clientconn/GatewayOption.h"
#include "clientconn/QtHungarian.h"
#include "config/ConfTexts.h"
#include "config/XmlgenCommand.h"
#include "config/gui/ConfMainDlg.h"
#include "platform/SystemInfo.h"

int main(int argc, char** argv) {
    // Before the application object, which aborts the program when there is no display.
    if (!AcceptArgumentsEarly("dorvuConf", std::vector<std::string>(argv + 1, argv + argc)))
        return 2;
    QApplication application(argc, argv);
    QApplication::setApplicationName(conf_text::kAppTitle);
    InstallQtHungarian(application);
    // Qt has taken its own options out of the arguments.
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments().mid(1))
        arguments.push_back(argument.toStdString());
    std::string gateway;
    if (!GatewayFromArguments("dorvuConf", arguments, gateway))
        return 2;

    MessageBoxMessenger messenger;
    // Without a registered service the gateway program is looked for beside this program.
    const PageContext context{gateway, &messenger,
                              MakeXmlgenRunner(platform::DirectoryOf(platform::ProgramPath()))};
    ConfMainDlg dialog(context);
    dialog.show();
    const int code = QApplication::exec();
    // A Save whose writer still runs when the window closes is let finish, out of sight: the writer
    // ends within its own time limits and is reaped here. Ending first would close the pipe it reports
    // on, and a report into a closed pipe can end it (SIGPIPE) before it has tidied up.
    dialog.FinishSaves();
    // A read still waiting on a silent gateway would hold the end of the program for up to 40 s, and
    // nothing is left to write: the program ends without waiting for it.
    if (dialog.ReaderBusy()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
