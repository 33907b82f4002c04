// The configuration program's folder browser: Qt's own file dialog, folders only, in the application's
// locale (Hungarian, see clientconn/QtHungarian.h).
//
//     const QString folder = BrowseForFolder(window(), title, field->text());   // empty: cancelled
//
// Qt's file model writes the modification dates in the system's locale, whatever the application's
// locale is, and a folder's type from a text that Qt's Hungarian translation lacks ("Folder"). The
// browser shows its files through LocaleFileModel, which writes both in the application's locale, so
// Qt's own dialog is always used (a desktop's native dialog would not show that model). Its columns and
// side bar are made as wide as these texts: Qt's fixed widths are made for short English ones.
#pragma once

#include <QFileDialog>
#include <QIdentityProxyModel>
#include <QString>
#include <memory>

class LocaleFileModel : public QIdentityProxyModel {
    Q_OBJECT
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // The columns of Qt's file model that this model writes itself.
    static constexpr int kTypeColumn = 2;
    static constexpr int kDateColumn = 3;

    // A folder's type and every modification date (short format) in the application's locale; the
    // rest as the file model has it.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// The browser, not yet shown: starting at `start`, folders only, no button for new folders.
std::unique_ptr<QFileDialog> NewFolderBrowser(QWidget* parent, const QString& title, const QString& start);

// Shows the browser; the chosen folder, or an empty text when the user cancelled.
QString BrowseForFolder(QWidget* parent, const QString& title, const QString& start);
