#include "config/gui/FolderBrowser.h"

#include <QFileSystemModel>
#include <QLocale>
#include <QMimeDatabase>

namespace {

// The type of a folder, as the shared MIME database names it in the application's locale.
QString FolderTypeText() {
    return QMimeDatabase().mimeTypeForName("inode/directory").comment();
}

}  // namespace

QVariant LocaleFileModel::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr || !index.isValid())
        return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    if (index.column() == kTypeColumn && files->isDir(source))
        return FolderTypeText();
    if (index.column() == kDateColumn)
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    return QIdentityProxyModel::data(index, role);
}

std::unique_ptr<QFileDialog> NewFolderBrowser(QWidget* parent, const QString& title, const QString& start) {
    auto browser = std::make_unique<QFileDialog>(parent, title, start);
    browser->setFileMode(QFileDialog::Directory);
    // Directories only; ReadOnly leaves out the button for new folders.
    browser->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    browser->setProxyModel(new LocaleFileModel(browser.get()));
    return browser;
}

QString BrowseForFolder(QWidget* parent, const QString& title, const QString& start) {
    const std::unique_ptr<QFileDialog> browser = NewFolderBrowser(parent, title, start);
    if (browser->exec() != QDialog::Accepted || browser->selectedFiles().isEmpty())
        return QString();
    return browser->selectedFiles().constFirst();
}
