#pragma once

#include "ModalDialog.h"
#include "SettingRow.h"

#include <QHash>

#include <optional>

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The output directory dialog "ディレクトリの選択": a volume box and the
// directory list of that volume. It keeps its volume, directory and
// position between showings. It never changes the process's working
// directory: relative paths elsewhere in the program stay as they were.
namespace tessaro::ui {

class TFormSelODir final : public ModalDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormSelODir)
public:
    explicit TFormSelODir(QWidget* parent = nullptr);

    // Shows the dialog modally; the chosen directory after OK, nothing after
    // Cancel (the list stays where the user left it, for the next showing).
    std::optional<QString> ChooseDirectory();

    // The directory of the list (absolute, without a trailing "/").
    const QString& Directory() const { return m_directory; }
    // Opens `directory` in the list; false, with nothing changed, when it
    // cannot be read.
    bool SetDirectory(const QString& directory);

    // The dialog's rows of the settings kept between runs: its volume, its
    // directory, where it opens.
    SettingRows Rows();

    // Whether hidden directories are listed (the selection condition
    // "Hidden"); links to directories are listed either way.
    void SetShowHidden(bool show) { m_showHidden = show; }

    // A double-click (or Enter) on an entry makes it the list's directory.
    void DirLBSelOutChange(QListWidgetItem* item);
    // The volume box: the list shows the directory last open on the chosen
    // volume, else its root.
    void DriveCBSelOutChange(int index);

    QListWidget* DirLBSelOut;
    QComboBox* DriveCBSelOut;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Lists `directory`; on failure returns the reason and changes nothing.
    std::optional<QString> Open(const QString& directory);
    // Opens `directory` or reports in the application's error box why not.
    void OpenOrReport(const QString& directory);
    void FillDrives();
    void SelectDrive();

    QString m_directory;
    bool m_showHidden = true;
    QHash<QString, QString> m_lastOnVolume; // volume root -> directory
};

} // namespace tessaro::ui
