#pragma once

#include "ui/MessageBox.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

// What the widget tests share: a shown window, drops, and message boxes
// that are answered and recorded instead of shown.
namespace tessaro::test {

// The control named `name` (its object name) under `parent`, as a user's
// tools find it; the test fails where there is none.
template <typename T> T* Control(const QObject& parent, const char* name)
{
    T* control = parent.findChild<T*>(QString::fromLatin1(name));
    if (!control) {
        ADD_FAILURE() << "no control named " << name;
        throw std::runtime_error(name);
    }
    return control;
}

inline QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// Sends a drop of `paths` onto `target`, as the desktop would.
inline void DropPaths(QWidget* target, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Clears the recorded message boxes and unused answers when a test ends.
struct MessageBoxGuard
{
    MessageBoxGuard() { ui::MessageBox::ClearRecorded(); }
    ~MessageBoxGuard() { ui::MessageBox::ClearRecorded(); }
};

} // namespace tessaro::test
