// The pages that register files and show them: the list model, the
// directory page with its filters, the information page, removal and
// select-all.
#include "UiTestSupport.h"
#include "tests/common/TempDir.h"

#include "container/format/QavHeader.h"
#include "ui/DirSelectPage.h"
#include "ui/FileInfoPage.h"
#include "ui/FileListModel.h"
#include "ui/FileRegistrationPage.h"
#include "ui/MainForm.h"
#include "ui/SelConditionPage.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using tessaro::test::MessageBoxGuard;
using tessaro::test::Q;
using tessaro::test::TempDir;
using tessaro::ui::EntryFilter;
using tessaro::ui::FileListModel;
using tessaro::ui::MessageBox;
using tessaro::ui::TMainForm;

namespace {

// Reads the fields as local time, which is also how the time cells are expected to print them. A
// failed assertion here ends only this helper: the calling test goes on.
void SetTime(const std::filesystem::path& path, int year, int month, int day, int hour, int minute,
             int second)
{
    // tm counts years from 1900 and months from 0, so 2005/01/01 is stored as year 105, month 0,
    // day 1.
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    // A negative value lets mktime work out whether summer time applies. A fixed 0 would move a
    // date that falls in summer time by an hour.
    when.tm_isdst = -1;
    const std::time_t t = std::mktime(&when);
    // The first entry is the access time and the second the modification time; both get the same
    // whole second.
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

QString Cell(const FileListModel& model, int row, int column)
{
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

TEST(FileListModelTest, FollowsTheListAndShowsItsCells)
{
    TempDir dir;
    TMainForm w;
    // Listens to the model's signals and checks its indexes and row counts on every change. Fatal
    // mode aborts at the first breach, so the registrations and the removal below are tested even
    // where no expectation follows them.
    QAbstractItemModelTester tester(&w.Model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    struct Row
    {
        const char* name;
        size_t size;
        const char* sizeText;
        int year;
        const char* timeText;
    };
    // The sizes sit on both sides of the first thousands separator: 999 has none, 1000 becomes
    // "1,000". The text is padded on the left to 13 characters. The years 2005, 1999 and 2026 show
    // that only the last two digits are printed.
    const Row rows[] = {
        {"empty.txt", 0, "            0", 2005, "05/01/01 09:05:03"},
        {"small.txt", 999, "          999", 1999, "99/01/01 09:05:03"},
        {"grouped.bin", 1000, "        1,000", 2026, "26/01/01 09:05:03"},
    };
    for (const Row& r : rows) {
        const auto path = dir.Write(r.name, std::vector<uint8_t>(r.size, 'x'));
        // Must come after the write, which stamps the file with the current time, and before the
        // registration, so that the row can only see the set time.
        SetTime(path, r.year, 1, 1, 9, 5, 3);
        // One call for each file keeps the rows in the order of the table, which the loop below
        // relies on when it compares row i with rows[i].
        w.RegisterPaths({Q(path)}, true);
    }
    ASSERT_EQ(w.Model().rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Cell(w.Model(), i, FileListModel::kColumnName), rows[i].name);
        // A plain file has three spaces as its type, not an empty text.
        EXPECT_EQ(Cell(w.Model(), i, FileListModel::kColumnType), "   ");
        EXPECT_EQ(Cell(w.Model(), i, FileListModel::kColumnSize), rows[i].sizeText);
        EXPECT_EQ(Cell(w.Model(), i, FileListModel::kColumnTime), rows[i].timeText);
        // The path cell is the directory alone, with a closing slash; the file name appears only
        // in the name cell.
        EXPECT_EQ(Cell(w.Model(), i, FileListModel::kColumnPath), Q(dir.path()) + "/");
    }
    EXPECT_EQ(w.Model().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "ｻｲｽﾞ");
    // Removal and select-all through the window keep the model consistent.
    w.EditAllClick();
    // All three rows are selected at this point. Taking row 0 out through the list leaves rows 1
    // and 2 for the removal, hence the single row at the end.
    w.List().SetSelected(0, false);
    w.EditDeleteClick();
    EXPECT_EQ(w.Model().rowCount(), 1);
}

TEST(RegistrationPage, DeleteAndSelectAllFollowTheView)
{
    TempDir dir;
    TMainForm w;
    w.show();
    for (const char* name : {"r0", "r1", "r2"}) {
        w.RegisterPaths({Q(dir.Write(name, {1}))}, true);
    }
    QTreeView* list = w.RegistrationPage().ListV();
    // Adds to the selection without clearing it, so two calls leave two rows selected. The Rows
    // flag widens the single index to its whole row.
    auto select = [&](int row) {
        list->selectionModel()->select(w.Model().index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    select(1);
    select(2);
    // The selection was made in the view only, so this shows that it reached the list's own rows,
    // which the delete command works from.
    EXPECT_TRUE(w.List().Row(1).Selected() && w.List().Row(2).Selected());
    EXPECT_FALSE(w.List().Row(0).Selected());
    w.EditDeleteClick();
    ASSERT_EQ(w.List().Count(), 1);
    EXPECT_EQ(w.List().Row(0).caption, "r0");
    // After the removal neither the path nor the header fields may still describe a file that has
    // left the list.
    EXPECT_EQ(w.RegistrationPage().MemoPath()->text(), "");
    EXPECT_EQ(w.InfoPage().FieldText("MemoFeal"), "---");

    // The command is a toggle: with the one row unselected it selects it, and the second call
    // finds all rows selected and clears them.
    w.EditAllClick();
    EXPECT_TRUE(list->selectionModel()->isRowSelected(0, {}));
    w.EditAllClick();
    EXPECT_FALSE(list->selectionModel()->isRowSelected(0, {}));
    EXPECT_FALSE(w.List().Row(0).Selected());
    w.EditDeleteClick(); // nothing selected: nothing removed
    EXPECT_EQ(w.List().Count(), 1);
}

// Select all, clear all and delete on a long list: each is one notice to
// the views and one selection range, not one per row (a list of tens of
// thousands of rows kept the window busy for minutes).
TEST(RegistrationPage, WholeListCommandsAreOneNoticeAndOneRange)
{
    TempDir dir;
    TMainForm w;
    w.show();
    // One file registered again and again (a count of 0 lets every copy in):
    // a long list without a long tree.
    const std::string path = dir.Write("row", {1}).string();
    // The counters below decide the test, not a time limit; the length makes any work done row by
    // row show as a huge count.
    constexpr int kRows = 100000;
    for (int i = 0; i < kRows; ++i) {
        ASSERT_TRUE(w.List().RegisterFile(path, 0));
    }
    QItemSelectionModel* selection = w.RegistrationPage().ListV()->selectionModel();
    // A row selected beforehand: select all must still end as one range.
    selection->select(w.Model().index(7, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Makes sure the row chosen in the view is known to the list, or the select-all below would
    // start from an empty selection and prove less.
    ASSERT_TRUE(w.List().Row(7).Selected());

    // Connected only after the registrations and the first selection, so the counts cover nothing
    // but the commands that follow.
    int changes = 0, selectionNotices = 0, removals = 0;
    QObject::connect(&w.Model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
    QObject::connect(selection, &QItemSelectionModel::selectionChanged,
                     [&] { ++selectionNotices; });
    // A model sends this signal once for each contiguous block it removes, so a count of 1 means
    // the rows went as one block.
    QObject::connect(&w.Model(), &QAbstractItemModel::rowsAboutToBeRemoved, [&] { ++removals; });

    w.EditAllClick();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(selectionNotices, 1);
    // Row 7 was selected before. Were its range kept apart, the selection could be three pieces: 0
    // to 6, 7, and 8 to 99999.
    ASSERT_EQ(selection->selection().size(), 1);
    EXPECT_EQ(selection->selection().front().top(), 0);
    EXPECT_EQ(selection->selection().front().bottom(), kRows - 1);
    EXPECT_EQ(selection->selectedRows().size(), kRows);
    EXPECT_TRUE(w.List().Row(0).Selected() && w.List().Row(kRows - 1).Selected());

    changes = selectionNotices = 0;
    w.EditAllClick(); // every row was selected: clear them all
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(selectionNotices, 1);
    EXPECT_TRUE(selection->selection().isEmpty());
    EXPECT_FALSE(w.List().Row(kRows / 2).Selected());

    // The view selecting everything reaches the rows in one notice too.
    changes = 0;
    // Here the change starts in the view and travels to the list, the opposite way to the menu
    // command above.
    w.RegistrationPage().ListV()->selectAll();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(w.List().Row(kRows - 1).Selected());
    ASSERT_EQ(selection->selection().size(), 1);

    w.EditDeleteClick();
    // This counter was not reset on the way, so 1 also shows that selecting and clearing removed
    // no rows.
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(w.List().Count(), 0);
    EXPECT_EQ(w.Model().rowCount(), 0);
}

TEST(InformationPage, ShowsWhatTheHeaderSays)
{
    TempDir dir;
    tessaro::container::QavHeader h;
    h.Version = 1;
    // Only the rounds of algorithm 0 are set here. The page is expected to show them as 32 in
    // MemoFeal.
    h.Rounds[0] = 32;
    h.ChainMode = 2;
    // Algorithms 0 and 2 are switched on and no others: the page must show numbers in MemoFeal and
    // MemoIdea and "---" in MemoDes and MemoMulti2.
    h.SetAlgorithm(0, true);
    h.SetAlgorithm(2, true);
    // Shown as "4321" on the information page, without the thousands separator that the list puts
    // into its size cells.
    h.DataLength = 4321;
    h.SetFileName("report.txt");
    ASSERT_EQ(h.WriteHeader(dir / "v1.QAV", {}), 0);
    // A version 2 file written by hand: the readable start and three zero bytes, with no further
    // header. The page must name the version and leave the rest blank.
    dir.Write("v2.QAV", {'Q', 'A', 'V', '0', '2', 0, 0, 0});
    dir.Write("plain.txt", {'p'});
    TMainForm w;
    w.show();
    // The order given here is the order of the rows, and both tables below are indexed by row.
    w.RegisterPaths({Q(dir / "v1.QAV"), Q(dir / "v2.QAV"), Q(dir / "plain.txt")}, true);
    ASSERT_EQ(w.List().Count(), 3);
    QTreeView* list = w.RegistrationPage().ListV();

    struct Expect
    {
        const char* field;
        const char* text;
    };
    // Outer index is the row. Text fields are empty when there is nothing to show, while the
    // algorithm fields read "---".
    const std::vector<std::vector<Expect>> pages = {
        {{"MemoVer", "Ver.1"},
         {"MemoFileName", "report.txt"},
         {"MemoFileSize", "4321"},
         {"MemoKeyCheck", "あり"},
         {"MemoFFileName", "あり"},
         {"MemoFeal", "32"},
         {"MemoDes", "---"},
         {"MemoIdea", "8"},
         {"MemoMulti2", "---"},
         {"MemoChain", "CBC"}},
        {{"MemoVer", "Ver.2"}, {"MemoFileName", ""}, {"MemoFeal", "---"}, {"MemoChain", ""}},
        {{"MemoVer", ""}, {"MemoFileName", ""}, {"MemoFeal", "---"}, {"MemoIdea", "---"}},
    };
    const char* files[] = {"v1.QAV", "v2.QAV", "plain.txt"};
    for (int row = 0; row < 3; ++row) {
        // Moves the current row and the selection together, as a click would, and drops the
        // previous row so that just one is selected.
        list->selectionModel()->setCurrentIndex(w.Model().index(row, 0),
                                                QItemSelectionModel::ClearAndSelect |
                                                    QItemSelectionModel::Rows);
        for (const Expect& e : pages[size_t(row)]) {
            EXPECT_EQ(w.InfoPage().FieldText(e.field), e.text) << files[row] << " " << e.field;
        }
        EXPECT_EQ(w.RegistrationPage().MemoPath()->text(), Q(dir / files[row]));
    }
    // Clears the information page and the path edit in one call; the rows stay in the list.
    w.ClearFileInfo();
    EXPECT_EQ(w.InfoPage().FieldText("MemoVer"), "");
    EXPECT_EQ(w.InfoPage().FieldText("MemoDes"), "---");
    EXPECT_EQ(w.RegistrationPage().MemoPath()->text(), "");
}

// A tree with everything a directory page meets: hidden files and
// directories, a subdirectory, a name in brackets, a link to its own
// directory and a FIFO.
class DirectoryPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto root = m_dir.path();
        std::filesystem::create_directories(root / "sub" / "deeper");
        std::filesystem::create_directories(root / ".hiddendir");
        // A directory "x" is listed as "[x]", the very name of a file made below, so the two
        // entries cannot be told apart by their text.
        std::filesystem::create_directories(root / "x");
        m_dir.Write("a.txt", {1});
        m_dir.Write("B.DOC", {2});
        m_dir.Write("noext", {3});
        m_dir.Write(".hidden", {4});
        m_dir.Write("[x]", {5});
        m_dir.Write("sub/s.txt", {6});
        m_dir.Write("sub/deeper/d.txt", {7});
        m_dir.Write(".hiddendir/h.txt", {8});
        m_dir.Write("x/inside.txt", {9});
        // A walk that followed this link would come back to the root again and again.
        std::filesystem::create_directory_symlink(root, root / "loop");
        // Opening a FIFO for reading waits until a writer turns up, so a page that treated it as a
        // plain file would hang.
        ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    }
    QString P(const std::string& rel) const { return Q(m_dir.path() / rel); }
    TempDir m_dir;
};

struct ListCase
{
    const char* name;
    const char* masks;
    bool directories, hidden, system;
    QStringList expected;
};

TEST_F(DirectoryPage, EntriesThroughMasksAndFilters)
{
    // "*.*" also takes "noext", which has no dot. With directories on, a link to a directory
    // counts as one, and "[x]" stands twice, for the file and the directory. The FIFO appears only
    // with the system filter, and ".hiddendir" stays out wherever hidden or directories is off.
    const ListCase cases[] = {
        {"Defaults", "*.*", false, true, false, {".hidden", "B.DOC", "[x]", "a.txt", "noext"}},
        {"NoHidden", "*.*", false, false, false, {"B.DOC", "[x]", "a.txt", "noext"}},
        {"TwoMasksAnyCase", "*.txt;*.doc", false, true, false, {"B.DOC", "a.txt"}},
        {"Directories",
         "*.*",
         true,
         false,
         false,
         {"[.]", "[..]", "[loop]", "[sub]", "[x]", "B.DOC", "[x]", "a.txt", "noext"}},
        {"System", "f*", false, false, true, {"fifo"}},
    };
    for (const ListCase& c : cases) {
        EntryFilter filter;
        filter.masks = tessaro::ui::SplitMasks(c.masks);
        filter.directories = c.directories;
        filter.hidden = c.hidden;
        filter.system = c.system;
        QStringList entries = tessaro::ui::ListEntries(Q(m_dir.path()), filter);
        QStringList expected = c.expected;
        // Both sides are sorted because the order of the listing is not tested here. Sorting keeps
        // duplicates, so the double "[x]" still counts.
        entries.sort();
        expected.sort();
        EXPECT_EQ(entries, expected) << c.name;
    }
}

TEST_F(DirectoryPage, RegisteringChosenEntries)
{
    TMainForm w;
    w.show();
    w.pctlMain()->setCurrentWidget(&w.DirPage());
    // Set before the directory, so that the listing is read with directories allowed and "[sub]"
    // can be chosen.
    w.ConditionPage().cbSelAtrDir->setChecked(true);
    w.ConditionPage().cbFileSubDir->setChecked(false);
    w.DirPage().SetDirectory(Q(m_dir.path()));
    QListWidget* files = w.DirPage().flbSelFile;
    for (int i = 0; i < files->count(); ++i) {
        const QString text = files->item(i)->text();
        // Both "[x]" entries get selected, and "[..]" too; the expected rows show that the parent
        // adds nothing and that x is taken once.
        files->item(i)->setSelected(text == "[..]" || text == "[sub]" || text == "a.txt" ||
                                    text == "[x]");
    }
    w.bbtnSelFileClick();
    // "[x]" is taken as the directory x, whether the entry was the file or
    // the directory; sub without its subdirectories.
    std::vector<QString> rows;
    for (int i = 0; i < w.List().Count(); ++i) {
        rows.push_back(QString::fromStdString(w.List().Row(i).FullPath()));
    }
    // Compared without sorting: the files out of the directories come first, then the single file.
    // "sub/deeper/d.txt" is absent because the subdirectory box is off.
    const std::vector<QString> expected = {P("sub/s.txt"), P("x/inside.txt"), P("a.txt")};
    EXPECT_EQ(rows, expected);
    // The page switch brought the list forward.
    EXPECT_EQ(w.pctlMain()->currentWidget()->objectName(), "SheetFileSelect");
    EXPECT_EQ(w.pctlInfo()->currentWidget()->objectName(), "tsQavInfo");
}

TEST_F(DirectoryPage, RegisterAllAsksFirstAndTakesTheWholeTree)
{
    MessageBoxGuard boxes;
    TMainForm w;
    w.show();
    w.DirPage().SetDirectory(Q(m_dir.path()));
    // The answer is queued before the click, since the question is asked while the click handler
    // is still running.
    MessageBox::AnswerNext(QMessageBox::No);
    w.bbtnSelDirClick();
    EXPECT_EQ(w.List().Count(), 0);
    ASSERT_EQ(MessageBox::Recorded().size(), 1u);
    EXPECT_EQ(MessageBox::Recorded()[0].text,
              "\"" + Q(m_dir.path()) + "\"\nを一括で登録します．いいですか?");
    EXPECT_EQ(MessageBox::Recorded()[0].caption, "確認");

    MessageBox::AnswerNext(QMessageBox::Yes);
    MessageBox::AnswerNext(QMessageBox::Ok); // the FIFO and the link are reported
    w.bbtnSelDirClick();
    std::vector<QString> rows;
    for (int i = 0; i < w.List().Count(); ++i) {
        rows.push_back(QString::fromStdString(w.List().Row(i).FullPath()));
    }
    // The rows follow character order, in which "." precedes "B", "[" and the small letters.
    // Hidden entries are included, and the FIFO and the link are left out.
    const std::vector<QString> expected = {
        P(".hidden"), P(".hiddendir/h.txt"), P("B.DOC"),     P("[x]"),         P("a.txt"),
        P("noext"),   P("sub/deeper/d.txt"), P("sub/s.txt"), P("x/inside.txt")};
    EXPECT_EQ(rows, expected);
    // Both queued answers were used, so the second box, the report, did appear.
    EXPECT_FALSE(MessageBox::HasPendingAnswers());
    EXPECT_EQ(w.StatusPanel(1)->text(), "");
    EXPECT_TRUE(w.ConditionPage().bbtnSelFile->isEnabled());
}

} // namespace
