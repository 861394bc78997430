/*
 * Converts paths between an edit's Unicode text and the file system's byte encoding through
 * QFile's name conversions.
 */
#include "OptionRow.h"

#include <QFile>

namespace tessaro::ui {

std::string PathBytes(const QLineEdit* edit)
{
    return QFile::encodeName(edit->text()).toStdString();
}

void ShowPathBytes(QLineEdit* edit, const std::string& bytes)
{
    edit->setText(QFile::decodeName(QByteArray::fromStdString(bytes)));
}

} // namespace tessaro::ui
