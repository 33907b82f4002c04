// Draws the configuration window offscreen, one PNG per page, from a running gateway:
//
//     dorvuConf_pictures 127.0.0.1:39422 docs/
//
// writes docs/dorvuconf-main.png, docs/dorvuconf-mail.png and docs/dorvuconf-sms.png. Nothing is saved.
#include <QApplication>
#include <cstdio>

#include "clientconn/QtHungarian.h"
#include "config/gui/ConfMainDlg.h"

namespace {

class PrintingMessenger : public PageMessenger {
  public:
    void Show(const PageMessage& message, QWidget*) override {
        std::fprintf(stderr, "%s: %s\n", message.caption.c_str(), message.text.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s HOST[:PORT] DIRECTORY\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    InstallQtHungarian(application);
    PrintingMessenger messenger;
    const XmlgenRunner noSave = [](const std::vector<std::string>&) { return XmlgenOutcome{}; };
    ConfMainDlg dialog(PageContext{argv[1], &messenger, noSave});
    dialog.show();
    // The pages show their values once their reads have ended.
    while (dialog.Reading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const char* names[] = {"main", "mail", "sms"};
    for (int page = 0; page < 3; ++page) {
        dialog.Tabs()->setCurrentIndex(page);
        const QString file = QString("%1/dorvuconf-%2.png").arg(argv[2], names[page]);
        if (!dialog.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", file.toUtf8().constData());
            return 1;
        }
    }
    return 0;
}
