// Qt's own texts in the desktop tools: the standard buttons and the folder browser speak Hungarian, and
// dates are written as in Hungary.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QLocale>

#include "clientconn/QtHungarian.h"

namespace {

TEST(QtHungarianTest, QtsOwnDialogTextsBecomeHungarian) {
    int argc = 1;
    char name[] = "qt_hungarian_test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const struct {
        const char* context;
        const char* english;
    } texts[] = {{"QPlatformTheme", "Cancel"}, {"QFileDialog", "Look in:"}, {"QFileDialog", "&Choose"}};
    for (const auto& text : texts)
        ASSERT_EQ(text.english, QCoreApplication::translate(text.context, text.english).toStdString());

    const QDate date(2026, 12, 13);
    ASSERT_TRUE(InstallQtHungarian(application));
    // What Qt takes from the locale rather than from the translation: dates and month names.
    EXPECT_EQ("2026. december 13., vasárnap", QLocale().toString(date, QLocale::LongFormat).toStdString());
    EXPECT_EQ("2026. 12. 13.", QLocale().toString(date, QLocale::ShortFormat).toStdString());
    for (const auto& text : texts) {
        SCOPED_TRACE(text.english);
        const std::string shown = QCoreApplication::translate(text.context, text.english).toStdString();
        EXPECT_NE(text.english, shown);
        EXPECT_FALSE(shown.empty());
    }
    EXPECT_EQ("Mégse", QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString());
}

}  // namespace
