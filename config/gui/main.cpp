// dorvuConf: shows the gateway's settings on three pages and saves them through `nolix -xmlgen`.
//
//     dorvuConf [--gateway HOST[:PORT]]      (default 127.0.0.1, port 39422)
#include <QApplication>
#include <iostream>

#include "clientconn/GatewayOption.h"
#include "config/ConfTexts.h"
#include "config/XmlgenCommand.h"
#include "config/gui/ConfMainDlg.h"
#include "platform/SystemInfo.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(conf_text::kAppTitle);
    // Qt has taken its own options out of the arguments.
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments().mid(1))
        arguments.push_back(argument.toStdString());
    std::string gateway, error;
    if (!ParseGatewayOption(arguments, gateway, error)) {
        std::cerr << "dorvuConf: " << error << "\nusage: dorvuConf [--gateway HOST[:PORT]]\n";
        return 2;
    }

    MessageBoxMessenger messenger;
    // Without a registered service the gateway program is looked for beside this program.
    const PageContext context{gateway, &messenger,
                              MakeXmlgenRunner(platform::DirectoryOf(platform::ProgramPath()))};
    ConfMainDlg dialog(context);
    dialog.show();
    return application.exec();
}
