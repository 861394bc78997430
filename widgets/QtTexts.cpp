/*
 * Loads Qt's Japanese catalogue from Qt's own translations directory into a translator.
 */
#include "QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tessaro::widgets {

bool InstallJapaneseQtTexts(QCoreApplication& app)
{
    // Installing does not transfer ownership, so the application as parent keeps the translator
    // alive.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace tessaro::widgets
