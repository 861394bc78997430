#pragma once

#include "SettingRow.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QSplitter;

// The page "ﾌｧｲﾙ/ﾃﾞｨﾚｸﾄﾘ選択": mounted volumes, the directory tree of the
// current directory, and the entries of that directory through masks and
// attribute filters.
namespace tessaro::ui {

// What the file list shows of a directory: files whose names match one of
// the masks (wildcards "*" and "?", without regard to letter case; "X.*"
// also matches a name without extension, so "*.*" is every file); hidden
// files ("." names) only with `hidden`, system entries (FIFO, socket, device)
// only with `system`, directories only with `directories`, as "[name]", with
// "[.]" and "[..]" first. Sorted by name.
struct EntryFilter
{
    QStringList masks = {QStringLiteral("*.*")};
    bool directories = false;
    bool hidden = true;
    bool system = false;
};
QStringList ListEntries(const QString& directory, const EntryFilter& filter);

// The masks of a mask text: patterns separated by ";".
QStringList SplitMasks(const QString& text);

class DirSelectPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirSelectPage)
public:
    explicit DirSelectPage(QWidget* parent = nullptr);

    // The tree's current directory (the file list's directory).
    const QString& Directory() const { return m_directory; }
    // Opens `directory` in the tree: the drive box, the tree and the file
    // list follow.
    void SetDirectory(const QString& directory);

    void SetFilter(const EntryFilter& filter);
    const EntryFilter& Filter() const { return m_filter; }

    // The texts of the file list's selected entries, from top to bottom.
    QStringList SelectedEntries() const;

    // The drive box takes the width of the directory tree (after the
    // splitter moved, and after the restored settings set the pane's width).
    void spltDirSelMoved();

    // The width of the directory pane `pnlSelDir`. Kept here rather than
    // read from the splitter: a page that was never shown has not been laid
    // out, and its splitter reports sizes it will not have.
    int PaneWidth() const { return m_paneWidth; }
    void SetPaneWidth(int width);

    // Locks the bulk registration during a scan or a run.
    void SetLocked(bool locked);
    // The page's rows of the settings kept between runs: the pane's width.
    SettingRows Rows();

    QComboBox* dcbSelDrive;
    QListWidget* dlbSelDir;
    QGroupBox* gbDirSel;
    QPushButton* bbtnSelDir;
    QSplitter* spltDirSel;
    QListWidget* flbSelFile;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FillDrives();
    void FillTree();
    void FillFiles();

    // Gives the directory pane its width, the file list the rest.
    void ApplyPaneWidth();

    QString m_directory;
    EntryFilter m_filter;
    int m_paneWidth = 161;
    bool m_laidOut = false; // shown once, so the splitter's sizes are real
};

} // namespace tessaro::ui
