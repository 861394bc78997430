#pragma once

#include "container/registration/FileList.h"

#include <QAbstractTableModel>

// The registration list as an item model: five columns over the rows of a
// FileList, which keeps the rows; the model keeps no copy and only passes
// the list's notices on to the views.
namespace tessaro::ui {

class FileListModel final : public QAbstractTableModel, private container::FileListListener
{
    Q_OBJECT
public:
    enum Column
    {
        kColumnName = 0,
        kColumnType = 1,
        kColumnSize = 2,
        kColumnTime = 3,
        kColumnPath = 4,
        kColumnCount = 5,
    };

    explicit FileListModel(container::FileList& list, QObject* parent = nullptr);
    ~FileListModel() override;

    container::FileList& List() { return m_list; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void RowsAboutToBeAdded(int first, int last) override;
    void RowsAdded(int first, int last) override;
    void RowsAboutToBeRemoved(int first, int last) override;
    void RowsRemoved(int first, int last) override;
    void RowsChanged(int first, int last) override;

    container::FileList& m_list;
};

} // namespace tessaro::ui
