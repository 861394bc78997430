#pragma once

#include <QString>

#include <string>
#include <string_view>

// Texts cross between the core (UTF-8 in std::string) and the widgets
// (QString) only through these two.
namespace tessaro::ui {

inline QString ToQString(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

inline std::string ToUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace tessaro::ui
