// What the main window's tests share: a working folder as the window finds
// it at start, its files (Set.ini, logo.jpg) and lookups of the window's
// controls by their names.
#pragma once

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <memory>

#include "settings/IniFile.h"

namespace windowtest {

// Replaces the folder's Set.ini with `text`, as UTF-8.
inline void writeSettings(const QTemporaryDir& dir, const QString& text) {
    QFile file(dir.filePath(QStringLiteral("Set.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// The folder's Set.ini as bytes; empty when there is none.
inline QByteArray readSettings(const QTemporaryDir& dir) {
    QFile file(dir.filePath(QStringLiteral("Set.ini")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A plain logo.jpg of the given size in the folder.
inline void writeLogo(const QTemporaryDir& dir, int height, int width) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x40, 0x80));
    QVERIFY(image.save(dir.filePath(QStringLiteral("logo.jpg")), "JPG"));
}

// A new working folder with the edge price list, a Set.ini with a link, a
// discount of 10 and VAT of 25, and a 300 px logo; made the current folder
// and the folder Set.ini is read from.
inline void openWorkspace(std::unique_ptr<QTemporaryDir>& dir) {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    const QString database = dir->filePath(QStringLiteral("Dorvak.mdb"));
    QVERIFY(QFile::copy(QStringLiteral(DORVAK_TEST_DATA "/edge/Dorvak.mdb"), database));
    QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
    writeSettings(*dir, QStringLiteral("[Postavke]\nwww=http://www.dorvak.hr\nRabat=10\nPDV=25\n"));
    dorvak::SetSettingsDirectoryForTesting(dir->path().toStdString());
    QVERIFY(QDir::setCurrent(dir->path()));
    writeLogo(*dir, 300, 20);
}

// Leaves and removes the folder, and reads Set.ini beside the executable again.
inline void closeWorkspace(std::unique_ptr<QTemporaryDir>& dir) {
    QDir::setCurrent(QDir::tempPath());
    dorvak::SetSettingsDirectoryForTesting({});
    dir.reset();
}

// Shows `window` and waits until it is on screen and active, as at start.
inline void showAndActivate(QWidget* window) {
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Clicks into `box` and types `text` over what it holds, as a user does.
inline void typeOver(QLineEdit* box, const char* text) {
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), box);
    box->selectAll();
    QTest::keyClicks(box, QString::fromUtf8(text));
}

// The control named `name` in `window`; a test cannot go on without it.
inline QWidget* control(const QWidget* window, const QString& name) {
    auto* found = window->findChild<QWidget*>(name);
    if (!found) qFatal("no widget %s", qPrintable(name));
    return found;
}

}  // namespace windowtest
