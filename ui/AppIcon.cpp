/*
 * Gathers the embedded tessaro-*.png images into one icon, from which Qt picks a fitting size.
 */
#include "AppIcon.h"

#include <QDir>

namespace tessaro::ui {

QIcon ProgramIcon()
{
    QIcon icon;
    const QDir icons(QStringLiteral(":/icons"));
    for (const QString& name : icons.entryList({QStringLiteral("tessaro-*.png")})) {
        icon.addFile(icons.filePath(name));
    }
    return icon;
}

} // namespace tessaro::ui
