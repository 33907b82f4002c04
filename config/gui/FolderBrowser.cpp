#include "config/gui/FolderBrowser.h"

#include <QEvent>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QLocale>
#include <QMimeDatabase>
#include <QTreeView>
#include <algorithm>

namespace {

// The type of a folder, as the shared MIME database names it in the application's locale.
QString FolderTypeText() {
    return QMimeDatabase().mimeTypeForName("inode/directory").comment();
}

// Keeps the detail view's columns as wide as their texts. Qt gives them fixed widths made for short
// English texts ("10/29/81 02:02PM"), which cut a Hungarian date ("2026. 12. 13. 6:35") and the header
// "Módosítás dátuma". The size, type and date columns are set as wide as their header and the rows
// shown whenever a folder is shown; the name column is at least as wide as its own texts and takes
// the room the others leave, also when the window is resized, so that no column hides behind a
// scroll bar while the window has room for all.
class ColumnFitter : public QObject {
  public:
    explicit ColumnFitter(QTreeView* view) : QObject(view), view_(view) {
        view_->viewport()->installEventFilter(this);
    }

    void FitToContents() {
        for (int column = 0; column < view_->header()->count(); ++column)
            view_->resizeColumnToContents(column);
        nameWidth_ = view_->header()->sectionSize(kNameColumn);
        FillWithNames();
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            FillWithNames();
        return false;
    }

  private:
    static constexpr int kNameColumn = 0;

    void FillWithNames() {
        QHeaderView* header = view_->header();
        const int others = header->length() - header->sectionSize(kNameColumn);
        header->resizeSection(kNameColumn, std::max(nameWidth_, view_->viewport()->width() - others));
    }

    QTreeView* view_;
    int nameWidth_ = 0;
};

// Qt makes the side bar as wide as its first entry, or as a width remembered from an earlier run: an
// entry may then be cut ("Szá…" for "Számítógép"). The side bar cannot be made narrower than its
// widest entry.
void KeepSidebarEntriesWhole(QListView* sidebar) {
    const QAbstractItemModel* entries = sidebar->model();
    int widest = 0;
    for (int row = 0; row < entries->rowCount(); ++row)
        widest = std::max(widest, sidebar->sizeHintForIndex(entries->index(row, 0)).width());
    sidebar->setMinimumWidth(widest + 2 * sidebar->frameWidth());
}

// Sizes the browser's views to their texts now and whenever they change. The views are found by the
// names Qt's own dialog gives them; a dialog without them is left as it is.
void SizeViewsToTheirTexts(QFileDialog& browser) {
    auto* files = qobject_cast<QFileSystemModel*>(browser.proxyModel()->sourceModel());
    if (auto* view = browser.findChild<QTreeView*>("treeView"); view != nullptr && files != nullptr) {
        auto* fitter = new ColumnFitter(view);
        const auto fit = [fitter] { fitter->FitToContents(); };
        // A folder read for the first time has its rows once loaded; one read before has them when
        // entered again.
        QObject::connect(files, &QFileSystemModel::directoryLoaded, fitter, fit);
        QObject::connect(&browser, &QFileDialog::directoryEntered, fitter, fit);
        fit();
    }
    if (auto* sidebar = browser.findChild<QListView*>("sidebar"); sidebar != nullptr && sidebar->model()) {
        const auto keep = [sidebar] { KeepSidebarEntriesWhole(sidebar); };
        QObject::connect(sidebar->model(), &QAbstractItemModel::rowsInserted, sidebar, keep);
        QObject::connect(sidebar->model(), &QAbstractItemModel::dataChanged, sidebar, keep);
        keep();
    }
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
    SizeViewsToTheirTexts(*browser);
    return browser;
}

QString BrowseForFolder(QWidget* parent, const QString& title, const QString& start) {
    const std::unique_ptr<QFileDialog> browser = NewFolderBrowser(parent, title, start);
    if (browser->exec() != QDialog::Accepted || browser->selectedFiles().isEmpty())
        return QString();
    return browser->selectedFiles().constFirst();
}
