#include "config/gui/PageMessenger.h"

#include <QMessageBox>

void MessageBoxMessenger::Show(const PageMessage& message, QWidget* owner) {
    QMessageBox::Icon icon = QMessageBox::Information;
    if (message.kind == PageMessage::Kind::Error)
        icon = QMessageBox::Critical;
    else if (message.kind == PageMessage::Kind::Warning)
        icon = QMessageBox::Warning;
    QMessageBox box(icon, QString::fromStdString(message.caption), QString::fromStdString(message.text),
                    QMessageBox::Ok, message.onTop ? nullptr : owner);
    if (message.onTop)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}
