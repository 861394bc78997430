/*
 * Presents a FileList to Qt's views without copying it: each cell is read from the list when a
 * view asks. In the other direction the list's notices, which come in pairs around an insertion or
 * removal, become the begin and end calls Qt requires.
 */
#include "FileListModel.h"

#include "Text.h"

namespace tessaro::ui {

FileListModel::FileListModel(container::FileList& list, QObject* parent)
    : QAbstractTableModel(parent), m_list(list)
{
    // The list holds this pointer until the destructor takes it back, so the list must outlive the
    // model.
    m_list.SetListener(this);
}

FileListModel::~FileListModel()
{
    m_list.SetListener(nullptr);
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows have no children; zero keeps the table flat.
    return parent.isValid() ? 0 : m_list.Count();
}

int FileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    // Refuses invalid, foreign and out-of-range indexes before Row is called with the row number.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    const container::FileRow& row = m_list.Row(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case kColumnName:
            return ToQString(row.caption);
        case kColumnType:
            return ToQString(row.typeText);
        case kColumnSize:
            return ToQString(row.sizeText);
        case kColumnTime:
            return ToQString(row.timeText);
        case kColumnPath:
            return ToQString(row.dirText);
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole) {
        const bool left = index.column() == kColumnName || index.column() == kColumnPath;
        return QVariant::fromValue(Qt::AlignVCenter | (left ? Qt::AlignLeft : Qt::AlignHCenter));
    }
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) {
        return {};
    }
    static const QString kCaptions[kColumnCount] = {
        QStringLiteral("ﾌｧｲﾙ名"), QStringLiteral("形式"), QStringLiteral("ｻｲｽﾞ"),
        QStringLiteral("更新日時"), QStringLiteral("ﾊﾟｽ")};
    if (role == Qt::DisplayRole && section >= 0 && section < kColumnCount) {
        return kCaptions[section];
    }
    if (role == Qt::TextAlignmentRole) {
        const bool left = section == kColumnName || section == kColumnPath;
        return QVariant::fromValue(Qt::AlignVCenter | (left ? Qt::AlignLeft : Qt::AlignHCenter));
    }
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    // Read-only rows: selectable, never edited in place.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Has to arrive before the list changes, while rowCount still gives the old count; RowsAdded
// closes the bracket afterwards.
void FileListModel::RowsAboutToBeAdded(int first, int last)
{
    beginInsertRows({}, first, last);
}

void FileListModel::RowsAdded(int, int)
{
    endInsertRows();
}

void FileListModel::RowsAboutToBeRemoved(int first, int last)
{
    beginRemoveRows({}, first, last);
}

void FileListModel::RowsRemoved(int, int)
{
    endRemoveRows();
}

void FileListModel::RowsChanged(int first, int last)
{
    // One signal covers whole rows: a change of rows 2 to 4 is sent as the block from (2, 0) to
    // (4, 4).
    emit dataChanged(index(first, 0), index(last, kColumnCount - 1));
}

} // namespace tessaro::ui
