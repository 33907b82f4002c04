// Qt's own texts in the desktop tools: the standard buttons and the folder browser speak Hungarian.
#include <gtest/gtest.h>

#include <QCoreApplication>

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

    ASSERT_TRUE(InstallQtHungarian(application));
    for (const auto& text : texts) {
        SCOPED_TRACE(text.english);
        const std::string shown = QCoreApplication::translate(text.context, text.english).toStdString();
        EXPECT_NE(text.english, shown);
        EXPECT_FALSE(shown.empty());
    }
    EXPECT_EQ("Mégse", QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString());
}

}  // namespace
