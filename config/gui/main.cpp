// dorvuConf: shows the gateway's settings on three pages and saves them through `nolix -xmlgen`.
//
//     dorvuConf [--gateway HOST[:PORT]]      (default 127.0.0.1, port 39422)
#include <QApplication>
#include <QCommandLineParser>

#include "config/ConfTexts.h"
#include "config/XmlgenCommand.h"
#include "config/gui/ConfMainDlg.h"
#include "platform/SystemInfo.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(conf_text::kAppTitle);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption gateway("gateway", "The gateway to configure (default 127.0.0.1:39422).",
                                     "HOST[:PORT]", kDefaultGatewayAddress);
    parser.addOption(gateway);
    parser.process(application);

    MessageBoxMessenger messenger;
    // Without a registered service the gateway program is looked for beside this program.
    const PageContext context{parser.value(gateway).toStdString(), &messenger,
                              MakeXmlgenRunner(platform::DirectoryOf(platform::ProgramPath()))};
    ConfMainDlg dialog(context);
    dialog.show();
    return application.exec();
}
