#include "FileRegistrationPage.h"

#include "FileListModel.h"
#include "Fonts.h"

#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaro::ui {

FileRegistrationPage::FileRegistrationPage(FileListModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_list(new QTreeView(this)), m_memoPath(new QLineEdit(this))
{
    setObjectName(QStringLiteral("SheetFileSelect"));
    m_list->setObjectName(QStringLiteral("ListV"));
    m_list->setAccessibleName(QStringLiteral("ﾌｧｲﾙ登録"));
    m_list->setModel(&m_model);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setSortingEnabled(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setAllColumnsShowFocus(true);
    m_list->setFont(FixedFont());
    FollowPalette();
    // Ctrl+A is the command "すべてを選択/解除": the window decides, as for its
    // menu item and speed button.
    m_list->installEventFilter(this);
    SetUpColumns();

    m_memoPath->setObjectName(QStringLiteral("MemoPath"));
    m_memoPath->setAccessibleName(QStringLiteral("ﾊﾟｽ"));
    m_memoPath->setReadOnly(true);

    auto* bevelTop = new QFrame(this);
    bevelTop->setFrameShape(QFrame::HLine);
    bevelTop->setFrameShadow(QFrame::Sunken);
    auto* bevelBottom = new QFrame(this);
    bevelBottom->setFrameShape(QFrame::HLine);
    bevelBottom->setFrameShadow(QFrame::Sunken);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(m_list, 1);
    layout->addWidget(bevelTop);
    layout->addWidget(m_memoPath);
    layout->addWidget(bevelBottom);

    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                SelectionChanged(selected, deselected);
            });
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!m_syncing && current.isValid()) {
                    emit ListVChange(current.row());
                }
            });
    connect(&m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                SyncSelectionFromList(topLeft.row(), bottomRight.row());
            });
}

void FileRegistrationPage::FollowPalette()
{
    // The list takes the theme's colours, and shows its selection as active
    // when it does not have the focus. Only the two roles are set, so every
    // other colour follows a change of theme.
    const QPalette theme = palette();
    QPalette own;
    own.setColor(QPalette::Inactive, QPalette::Highlight,
                 theme.color(QPalette::Active, QPalette::Highlight));
    own.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 theme.color(QPalette::Active, QPalette::HighlightedText));
    m_list->setPalette(own);
}

void FileRegistrationPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        FollowPalette();
    }
}

void FileRegistrationPage::SyncSelectionFromList(int first, int last)
{
    if (m_syncing) {
        return;
    }
    first = std::max(first, 0);
    last = std::min(last, m_model.rowCount() - 1);
    if (first > last) {
        return;
    }
    m_syncing = true;
    // One range per run of selected rows, so that selecting or clearing every
    // row is a single range however long the list is.
    const int lastColumn = FileListModel::kColumnCount - 1;
    QItemSelection on;
    for (int r = first; r <= last; ++r) {
        if (!m_model.List().Row(r).Selected()) {
            continue;
        }
        int end = r;
        while (end < last && m_model.List().Row(end + 1).Selected()) {
            ++end;
        }
        on.append(QItemSelectionRange(m_model.index(r, 0), m_model.index(end, lastColumn)));
        r = end;
    }
    QItemSelectionModel* selection = m_list->selectionModel();
    if (first == 0 && last == m_model.rowCount() - 1) {
        selection->select(on, QItemSelectionModel::ClearAndSelect);
    } else {
        selection->select(QItemSelection(m_model.index(first, 0), m_model.index(last, lastColumn)),
                          QItemSelectionModel::Deselect);
        selection->select(on, QItemSelectionModel::Select);
    }
    m_syncing = false;
}

void FileRegistrationPage::SetUpColumns()
{
    QHeaderView* header = m_list->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    // The path column takes whatever width the others leave, down to a
    // few pixels: at its own first-start width of 35 it would not stretch
    // in the first-start window, which leaves the others less than that,
    // and show no more than "/t".
    header->setStretchLastSection(true);
    header->setFont(WindowFont());
    header->setMinimumSectionSize(Scaled(16));
    // The first-start widths of the others, grown with a larger font.
    const int widths[FileListModel::kColumnCount - 1] = {Scaled(110), Scaled(45), Scaled(90),
                                                         Scaled(80)};
    for (int c = 0; c < FileListModel::kColumnCount - 1; ++c) {
        header->resizeSection(c, widths[c]);
    }
    header->resizeSection(FileListModel::kColumnCount - 1, header->minimumSectionSize());
}

void FileRegistrationPage::SelectionChanged(const QItemSelection& selected,
                                            const QItemSelection& deselected)
{
    if (m_syncing) {
        return;
    }
    // The rows' marks follow the view; their notices must not come back to
    // the view meanwhile.
    m_syncing = true;
    int last = -1;
    for (const QItemSelection* part : {&deselected, &selected}) {
        const bool on = part == &selected;
        for (const QItemSelectionRange& range : *part) {
            m_model.List().SetSelectedRange(range.top(), range.bottom(), on);
            last = std::max(last, range.bottom());
        }
    }
    m_syncing = false;
    // The page shows the current row, whichever rows the change took in or
    // let go; a selection made without a current row shows its last row.
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    if (current.isValid()) {
        emit ListVChange(current.row());
    } else if (last >= 0) {
        emit ListVChange(last);
    }
}

void FileRegistrationPage::ShowCurrentRow()
{
    QItemSelectionModel* selection = m_list->selectionModel();
    if (selection->currentIndex().isValid()) {
        emit ListVChange(selection->currentIndex().row());
    } else if (m_model.rowCount() > 0) {
        // No row has been current yet: the first one becomes it, as when the
        // list takes the keyboard focus.
        selection->setCurrentIndex(m_model.index(0, 0), QItemSelectionModel::NoUpdate);
    }
}

void FileRegistrationPage::MakeCurrent(int row)
{
    if (row < 0 || row >= m_model.rowCount()) {
        return;
    }
    QItemSelectionModel* selection = m_list->selectionModel();
    const QModelIndex index = m_model.index(row, 0);
    if (selection->currentIndex() == index) {
        emit ListVChange(row);
        return;
    }
    selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

bool FileRegistrationPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
        emit SelectAllPressed();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

SettingRows FileRegistrationPage::Rows()
{
    static constexpr std::string_view columns[] = {
        "ListV_columns0", "ListV_columns1", "ListV_columns2", "ListV_columns3", "ListV_columns4"};
    SettingRows rows;
    QHeaderView* header = m_list->header();
    for (int c = 0; c < 5; ++c) {
        rows.push_back(IntegerRow(
            columns[c], [header, c] { return header->sectionSize(c); },
            [header, c](int32_t width) { header->resizeSection(c, std::max<int32_t>(width, 0)); }));
    }
    return rows;
}

} // namespace tessaro::ui
