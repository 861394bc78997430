#pragma once

#include "SettingRow.h"

#include <QWidget>

class QItemSelection;
class QLineEdit;
class QTreeView;

// The page "ﾌｧｲﾙ登録": the registration list `ListV` over the file list
// model, and the full-path memo `MemoPath` under it.
namespace tessaro::ui {

class FileListModel;

class FileRegistrationPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileRegistrationPage)
public:
    FileRegistrationPage(FileListModel& model, QWidget* parent = nullptr);

    QTreeView* ListV() const { return m_list; }
    QLineEdit* MemoPath() const { return m_memoPath; }

    // The page's rows of the settings kept between runs: the widths of the
    // list's columns.
    SettingRows Rows();

    // Brings the view's selection in line with the rows' own marks.
    void SyncSelectionFromList(int first, int last);
    // Shows the current row on the information page (the first row becomes
    // current where none is).
    void ShowCurrentRow();
    // Makes `row` the current row without changing the selection, and shows it.
    void MakeCurrent(int row);

signals:
    // The list's change event: a row's selection or focus changed (either
    // way), or a row was registered.
    void ListVChange(int row);
    // Ctrl+A was pressed in the list.
    void SelectAllPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The list's colours from the theme's.
    void FollowPalette();
    // The list's columns and their first-start widths.
    void SetUpColumns();
    // The rows' marks follow the view's selection.
    void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

    FileListModel& m_model;
    QTreeView* m_list;
    QLineEdit* m_memoPath;
    bool m_syncing = false;
};

} // namespace tessaro::ui
