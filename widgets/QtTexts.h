#pragma once

class QCoreApplication;

namespace tessaro::widgets {

// Installs Qt's own Japanese texts (the standard buttons of message boxes,
// "詳細を表示...", the context menus of edits), whatever the locale: the
// programs speak Japanese throughout. Returns false when the translation
// file is not installed; the standard texts then stay English.
bool InstallJapaneseQtTexts(QCoreApplication& app);

} // namespace tessaro::widgets
