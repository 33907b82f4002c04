// The folder browser in Hungarian: a folder's type and the modification dates follow the application's
// locale, not the system's (here the test's, which is English or C).
#include "config/gui/FolderBrowser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QApplication>
#include <QDateTime>
#include <QFileSystemModel>
#include <QtTest/QTest>

#include "clientconn/QtHungarian.h"
#include "tests/support/TestProcess.h"

namespace {

TEST(FolderBrowserTest, AFoldersTypeAndDateAreShownInTheApplicationsLocale) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "folder_browser_test";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    InstallQtHungarian(application);

    test_support::TempDir directory;
    const std::string folder = directory.File("schemas");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    const QDateTime modified(QDate(2026, 12, 13), QTime(4, 5));
    const utimbuf times{modified.toSecsSinceEpoch(), modified.toSecsSinceEpoch()};
    ASSERT_EQ(0, utime(folder.c_str(), &times));

    const std::unique_ptr<QFileDialog> browser =
        NewFolderBrowser(nullptr, "Tallózás", QString::fromStdString(directory.Path()));
    QAbstractProxyModel* shown = browser->proxyModel();
    ASSERT_NE(nullptr, shown);
    auto* files = qobject_cast<QFileSystemModel*>(shown->sourceModel());
    ASSERT_NE(nullptr, files);
    const QModelIndex parent = files->index(QString::fromStdString(directory.Path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return files->rowCount(parent) == 1; }, 30000));
    const QModelIndex row = shown->mapFromSource(files->index(QString::fromStdString(folder)));
    ASSERT_TRUE(row.isValid());

    EXPECT_EQ("schemas", row.data().toString().toStdString());
    EXPECT_EQ("mappa", row.siblingAtColumn(LocaleFileModel::kTypeColumn).data().toString().toStdString());
    EXPECT_EQ("2026. 12. 13. 4:05",
              row.siblingAtColumn(LocaleFileModel::kDateColumn).data().toString().toStdString());
}

}  // namespace
