// The information page and the path memo show the list's current row,
// however the selection was made: by the mouse with and without Ctrl and
// Shift, by Ctrl+A, by the command "すべてを選択/解除", and after files came in
// through the Open dialog or a scan.
#include "UiTestSupport.h"
#include "tests/common/TempDir.h"

#include "container/format/QavHeader.h"
#include "ui/FileInfoPage.h"
#include "ui/FileListModel.h"
#include "ui/FileRegistrationPage.h"
#include "ui/MainForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <functional>

using tessaro::test::Control;
using tessaro::test::Q;
using tessaro::test::TempDir;
using tessaro::ui::TMainForm;

namespace {

// A version 1 container whose header names `name`: the page's file name
// field tells which row it shows.
std::filesystem::path Container(const TempDir& dir, const std::string& file, const char* name)
{
    tessaro::container::QavHeader h;
    h.Version = 1;
    h.SetAlgorithm(0, true);
    h.Rounds[0] = 16;
    h.SetFileName(name);
    const auto path = dir / file;
    EXPECT_EQ(h.WriteHeader(path, {}), 0);
    return path;
}

class CurrentRow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(m_dir / "tree");
        for (int i = 0; i < 4; ++i) {
            m_files.push_back(Container(m_dir, "f" + std::to_string(i) + ".QAV",
                                        ("name" + std::to_string(i)).c_str()));
        }
        Container(m_dir, "tree/t0.QAV", "tree0");
        Container(m_dir, "tree/t1.QAV", "tree1");
        m_window.show();
        m_list = m_window.RegistrationPage().ListV();
    }

    void Click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QRect rect = m_list->visualRect(m_window.Model().index(row, 0));
        ASSERT_TRUE(rect.isValid()) << "row " << row << " is not on show";
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    std::vector<int> SelectedRows()
    {
        std::vector<int> rows;
        for (int i = 0; i < m_window.List().Count(); ++i) {
            if (m_window.List().Row(i).Selected()) {
                rows.push_back(i);
            }
        }
        return rows;
    }

    // The page and the memo both show the row whose header names `name`,
    // the list's current row.
    void ExpectShown(const char* name, const std::filesystem::path& path, int row, const char* step)
    {
        EXPECT_EQ(m_window.InfoPage().FieldText("MemoFileName"), name) << step;
        EXPECT_EQ(m_window.RegistrationPage().MemoPath()->text(), Q(path)) << step;
        EXPECT_EQ(m_list->currentIndex().row(), row) << step;
    }

    TempDir m_dir;
    std::vector<std::filesystem::path> m_files;
    TMainForm m_window;
    QTreeView* m_list = nullptr;
};

TEST_F(CurrentRow, EveryWayOfSelectingShowsTheCurrentRow)
{
    QStringList chosen;
    for (const auto& file : m_files) {
        chosen.append(Q(file));
    }
    m_window.openFiles = [&](const QString&) { return chosen; };
    m_window.FileOpenClick();
    ASSERT_EQ(m_window.List().Count(), 4);
    // The file registered last, not the first row.
    ExpectShown("name3", m_files[3], 3, "after the Open dialog");
    // The list taking the focus afterwards keeps it so.
    m_list->setFocus(Qt::ActiveWindowFocusReason);
    QApplication::processEvents();
    ExpectShown("name3", m_files[3], 3, "after the list took the focus");

    QAction* editAll = Control<QAction>(m_window, "EditAll");
    QToolButton* speedAll = Control<QToolButton>(m_window, "SBtnAll");
    struct Step
    {
        const char* name;
        std::function<void()> act;
        int shown;
        std::vector<int> selected;
    };
    const Step steps[] = {
        {"click", [&] { Click(1); }, 1, {1}},
        {"click on a row above", [&] { Click(0); }, 0, {0}},
        {"Ctrl+click adds a row", [&] { Click(2, Qt::ControlModifier); }, 2, {0, 2}},
        {"Ctrl+click takes it away again", [&] { Click(2, Qt::ControlModifier); }, 2, {0}},
        {"click below", [&] { Click(3); }, 3, {3}},
        {"Shift+click above", [&] { Click(1, Qt::ShiftModifier); }, 1, {1, 2, 3}},
        {"Ctrl+A selects all",
         [&] { QTest::keyClick(m_list, Qt::Key_A, Qt::ControlModifier); },
         1,
         {0, 1, 2, 3}},
        {"Ctrl+A again clears all",
         [&] { QTest::keyClick(m_list, Qt::Key_A, Qt::ControlModifier); },
         1,
         {}},
        {"arrow up", [&] { QTest::keyClick(m_list, Qt::Key_Up); }, 0, {0}},
        {"the menu item selects all", [&] { editAll->trigger(); }, 0, {0, 1, 2, 3}},
        {"the speed button clears all", [&] { speedAll->click(); }, 0, {}},
        {"Shift+click from the current row", [&] { Click(2, Qt::ShiftModifier); }, 2, {0, 1, 2}},
    };
    for (const Step& step : steps) {
        step.act();
        const int row = step.shown;
        ExpectShown(("name" + std::to_string(row)).c_str(), m_files[size_t(row)], row, step.name);
        EXPECT_EQ(SelectedRows(), step.selected) << step.name;
    }

    // A scan shows the last file it registered.
    m_window.RegisterPaths({Q(m_dir / "tree")}, true);
    ASSERT_EQ(m_window.List().Count(), 6);
    ExpectShown("tree1", m_dir / "tree/t1.QAV", 5, "after a scan");
}

// During a scan or a run Ctrl+A is locked with the menu item and the speed
// button: it must not select rows that the run walks.
TEST_F(CurrentRow, CtrlAIsLockedWithTheCommand)
{
    m_window.RegisterPaths({Q(m_files[0]), Q(m_files[1])}, true);
    ASSERT_EQ(m_window.List().Count(), 2);
    m_window.SetRunInProgress(true);
    QTest::keyClick(m_list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(SelectedRows(), std::vector<int>{});
    m_window.SetRunInProgress(false);
    QTest::keyClick(m_list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1}));
}

} // namespace
