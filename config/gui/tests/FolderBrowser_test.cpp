// The folder browser in Hungarian: a folder's type and the modification dates follow the application's
// locale, not the system's (here the test's, which is English or C), and its columns and side bar are
// wide enough for those texts, also in a browser too narrow for all its columns.
#include "config/gui/FolderBrowser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QApplication>
#include <QDateTime>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTreeView>
#include <QtTest/QTest>

#include "clientconn/QtHungarian.h"
#include "tests/support/TestProcess.h"

namespace {

// One Hungarian QApplication for the whole program, offscreen unless another platform is asked for.
// Qt's file dialog remembers its column and side bar widths in the user's Qt settings: here they live
// in a directory of the test's own, so that the test neither reads nor changes the user's.
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", settings_.Path().c_str());
        application_ = std::make_unique<QApplication>(argc_, argv_);
        InstallQtHungarian(*application_);
    }
    void TearDown() override { application_.reset(); }

  private:
    test_support::TempDir settings_;
    int argc_ = 1;
    char name_[24] = "folder_browser_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};
const ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A directory holding one folder "schemas" modified at `modified`.
class DatedFolder {
  public:
    explicit DatedFolder(const QDateTime& modified) : folder_(directory_.File("schemas")) {
        const utimbuf times{modified.toSecsSinceEpoch(), modified.toSecsSinceEpoch()};
        if (mkdir(folder_.c_str(), 0700) != 0 || utime(folder_.c_str(), &times) != 0)
            throw std::runtime_error("cannot make " + folder_);
    }
    QString Directory() const { return QString::fromStdString(directory_.Path()); }
    QString Folder() const { return QString::fromStdString(folder_); }

  private:
    test_support::TempDir directory_;
    std::string folder_;
};

QFileSystemModel* FilesOf(const QFileDialog& browser) {
    return qobject_cast<QFileSystemModel*>(browser.proxyModel()->sourceModel());
}

// Shows the browser and runs the event loop until its folder has been read and listed.
bool ShowListed(QFileDialog& browser, const QString& directory) {
    QSignalSpy loaded(FilesOf(browser), &QFileSystemModel::directoryLoaded);
    browser.show();
    return QTest::qWaitForWindowExposed(&browser) &&
           QTest::qWaitFor([&] { return loaded.contains(QVariantList{directory}); }, 30000);
}

TEST(FolderBrowserTest, AFoldersTypeAndDateAreShownInTheApplicationsLocale) {
    const DatedFolder folder(QDateTime(QDate(2026, 12, 13), QTime(4, 5)));
    const std::unique_ptr<QFileDialog> browser = NewFolderBrowser(nullptr, "Tallózás", folder.Directory());
    QAbstractProxyModel* shown = browser->proxyModel();
    ASSERT_NE(nullptr, shown);
    QFileSystemModel* files = FilesOf(*browser);
    ASSERT_NE(nullptr, files);
    const QModelIndex parent = files->index(folder.Directory());
    ASSERT_TRUE(QTest::qWaitFor([&] { return files->rowCount(parent) == 1; }, 30000));
    const QModelIndex row = shown->mapFromSource(files->index(folder.Folder()));
    ASSERT_TRUE(row.isValid());

    EXPECT_EQ("schemas", row.data().toString().toStdString());
    EXPECT_EQ("mappa", row.siblingAtColumn(LocaleFileModel::kTypeColumn).data().toString().toStdString());
    EXPECT_EQ("2026. 12. 13. 4:05",
              row.siblingAtColumn(LocaleFileModel::kDateColumn).data().toString().toStdString());
}

// Leaves a narrow side bar and narrow columns behind, as Qt remembers them for the next browser.
void RememberNarrowWidths(const QString& directory) {
    const std::unique_ptr<QFileDialog> browser = NewFolderBrowser(nullptr, "Tallózás", directory);
    ASSERT_TRUE(ShowListed(*browser, directory));
    auto* splitter = browser->findChild<QSplitter*>("splitter");
    ASSERT_NE(nullptr, splitter);
    splitter->setSizes({30, 600});
    QHeaderView* header = browser->findChild<QTreeView*>("treeView")->header();
    for (int column = 0; column < header->count(); ++column)
        header->resizeSection(column, 30);
}

// "2026. 12. 13. 6:35" was cut to "2026. 1…3. 6:35", the header "Módosítás dátuma" and the side bar's
// "Számítógép" were cut too: with Qt's own widths, and with narrow widths Qt remembered from an
// earlier browser.
TEST(FolderBrowserTest, TheColumnsAndTheSideBarAreAsWideAsTheirTexts) {
    const DatedFolder folder(QDateTime(QDate(2026, 12, 13), QTime(6, 35)));
    for (const bool narrowRemembered : {false, true}) {
        SCOPED_TRACE(narrowRemembered ? "narrow widths remembered" : "Qt's widths");
        if (narrowRemembered)
            RememberNarrowWidths(folder.Directory());
        const std::unique_ptr<QFileDialog> browser =
            NewFolderBrowser(nullptr, "Tallózás", folder.Directory());
        ASSERT_EQ(QFileDialog::Detail, browser->viewMode());
        ASSERT_TRUE(ShowListed(*browser, folder.Directory()));
        auto* view = browser->findChild<QTreeView*>("treeView");
        auto* sidebar = browser->findChild<QListView*>("sidebar");
        ASSERT_NE(nullptr, view);
        ASSERT_NE(nullptr, sidebar);

        const QModelIndex row =
            browser->proxyModel()->mapFromSource(FilesOf(*browser)->index(folder.Folder()));
        ASSERT_TRUE(row.isValid());
        const QModelIndex date = row.siblingAtColumn(LocaleFileModel::kDateColumn);
        ASSERT_EQ("2026. 12. 13. 6:35", date.data().toString().toStdString());
        EXPECT_LT(view->fontMetrics().horizontalAdvance(date.data().toString()),
                  view->visualRect(date).width());

        QHeaderView* header = view->header();
        for (int column = 0; column < header->count(); ++column) {
            const QString title = view->model()->headerData(column, Qt::Horizontal).toString();
            SCOPED_TRACE(title.toStdString());
            // The whole header text, with the room the style gives it.
            EXPECT_LT(header->fontMetrics().horizontalAdvance(title), header->sectionSize(column));
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
            // The whole text of the cell, with its icon and margins.
            const QModelIndex cell = row.siblingAtColumn(column);
            EXPECT_GE(view->visualRect(cell).width(), view->sizeHintForIndex(cell).width())
                << cell.data().toString().toStdString();
        }
        // The browser has room for every column: the name column takes the room the others leave, so
        // that none is hidden behind a scroll bar and none is left empty, also once the browser grows.
        EXPECT_EQ(header->length(), view->viewport()->width());
        const int narrower = view->viewport()->width();
        browser->resize(browser->width() + 200, browser->height());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->viewport()->width() > narrower; }, 30000));
        EXPECT_EQ(header->length(), view->viewport()->width());

        // A browser narrower than its columns cuts no name ("sch…"): the name column stays as wide as its
        // names and a scroll bar shows the columns the browser has no room for. Here the view has room for
        // the other columns and half the name.
        const int nameWidth = view->sizeHintForIndex(row).width();
        const int narrowed = header->length() - header->sectionSize(0) + nameWidth / 2;
        browser->resize(browser->width() - (view->viewport()->width() - narrowed), browser->height());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->viewport()->width() == narrowed; }, 30000))
            << view->viewport()->width() << " for " << narrowed;
        EXPECT_GE(view->visualRect(row).width(), nameWidth);
        EXPECT_GT(header->length(), view->viewport()->width());
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->horizontalScrollBar()->isVisible(); }, 30000));

        const QAbstractItemModel* entries = sidebar->model();
        ASSERT_GE(entries->rowCount(), 2);
        for (int entry = 0; entry < entries->rowCount(); ++entry) {
            const QModelIndex index = entries->index(entry, 0);
            SCOPED_TRACE(index.data().toString().toStdString());
            EXPECT_LE(sidebar->sizeHintForIndex(index).width(), sidebar->viewport()->width());
        }
    }
}

}  // namespace
