/*
 * Shows a page message in a modal QMessageBox, Critical for errors; an onTop message has no owner
 * and stays above other windows.
 */
#include "config/gui/PageMessenger.h"

#include <QMessageBox>

void MessageBoxMessenger::Show(const PageMessage& message, QWidget* owner) {
    const QMessageBox::Icon icon =
        message.kind == PageMessage::Kind::Error ? QMessageBox::Critical : QMessageBox::Information;
    QMessageBox box(icon, QString::fromStdString(message.caption), QString::fromStdString(message.text),
                    QMessageBox::Ok, message.onTop ? nullptr : owner);
    if (message.onTop)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}
