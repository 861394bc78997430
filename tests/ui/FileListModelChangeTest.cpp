// A changed row is announced for every column it shows: a view that repaints
// only what it is told would otherwise keep stale cells.
#include "UiTestSupport.h"
#include "tests/common/TempDir.h"

#include "ui/FileListModel.h"
#include "ui/MainForm.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using tessaro::test::Q;
using tessaro::test::TempDir;
using tessaro::ui::FileListModel;
using tessaro::ui::TMainForm;

namespace {

TEST(FileListModelChange, AChangedRowIsAnnouncedForAllItsColumns)
{
    TempDir dir;
    TMainForm w;
    for (const char* name : {"r0", "r1", "r2"}) {
        w.RegisterPaths({Q(dir.Write(name, {1}))}, true);
    }
    QSignalSpy changed(&w.Model(), &QAbstractItemModel::dataChanged);
    w.List().SetSelected(1, true);
    ASSERT_EQ(changed.count(), 1);
    const auto topLeft = changed[0][0].value<QModelIndex>();
    const auto bottomRight = changed[0][1].value<QModelIndex>();
    EXPECT_EQ(topLeft.row(), 1);
    EXPECT_EQ(bottomRight.row(), 1);
    EXPECT_EQ(topLeft.column(), 0);
    EXPECT_EQ(bottomRight.column(), FileListModel::kColumnCount - 1);
}

} // namespace
