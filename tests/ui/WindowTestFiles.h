// What the main window's tests share: the files of a working folder
// (Set.ini, logo.jpg) and lookups of the window's controls by their names.
#pragma once

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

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

// The control named `name` in `window`; a test cannot go on without it.
inline QWidget* control(const QWidget* window, const QString& name) {
    auto* found = window->findChild<QWidget*>(name);
    if (!found) qFatal("no widget %s", qPrintable(name));
    return found;
}

}  // namespace windowtest
