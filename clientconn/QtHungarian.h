// Qt's own texts in Hungarian for the desktop tools: the standard buttons of the message boxes, the
// folder browser and the other dialogs Qt draws, so that they match the tools' Hungarian texts. The
// translation comes from Qt's translations package (qtbase_hu.qm in Qt's translations directory). The
// application's default locale becomes Hungarian with it, so that what Qt takes from the locale rather
// than from the translation is Hungarian too: dates and month names, and the file types of the folder
// browser. Header-only: the tools link Qt, the connection module beside it does not.
//
//     QApplication application(argc, argv);
//     InstallQtHungarian(application);
#pragma once

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

inline QLocale QtHungarianLocale() {
    return QLocale(QLocale::Hungarian, QLocale::Hungary);
}

// Makes Hungarian the default locale and installs the translation for the life of `application`, which
// owns it. False when the translation is not installed on this machine; Qt's texts then stay English
// (the locale is Hungarian all the same).
inline bool InstallQtHungarian(QCoreApplication& application) {
    QLocale::setDefault(QtHungarianLocale());
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QtHungarianLocale(), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator.get()))
        return false;
    translator.release()->setParent(&application);
    return true;
}
