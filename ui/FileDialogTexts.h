#pragma once

class QFileDialog;

// Qt's file dialog writes the size, type and date columns in the system's
// locale ("Folder", "7 bytes", "15 Dec"). These are written in Japanese, as
// the rest of the window is.
namespace tessaro::ui {

// Puts a model in front of `dialog`'s file list that writes those columns
// in Japanese. Call before the dialog is shown.
void UseJapaneseFileColumns(QFileDialog& dialog);

} // namespace tessaro::ui
