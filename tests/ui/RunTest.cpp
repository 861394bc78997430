// Runs started from the window with the Execute button: the messages of the
// result codes, the cancel dialog inside a run, the archiver question, the
// output-name dialog, the running state, closing during a run, and
// containers that the window and tessaro-cli exchange.
#include "UiTestSupport.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"

#include "container/job/ArchiverLibrary.h"
#include "ui/AlgorithmPage.h"
#include "ui/CommandPanel.h"
#include "ui/EtcPage.h"
#include "ui/FormCancel.h"
#include "ui/FormSameFN.h"
#include "ui/KeyPage.h"
#include "ui/MainForm.h"
#include "ui/WindowJobHost.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>

using tessaro::test::Control;
using tessaro::test::MessageBoxGuard;
using tessaro::test::Q;
using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::ReadAtLeast;
using tessaro::test::TempDir;
using tessaro::ui::MessageBox;
using tessaro::ui::TMainForm;
namespace fs = std::filesystem;
namespace ui = tessaro::ui;

namespace {

// Runs `answer` once `dialog` is on the screen, whenever in the run that is.
void AnswerWhenShown(QWidget& dialog, std::function<void()> answer)
{
    // Owned by the dialog, so a timer whose dialog is never shown goes away with it. Arm it before
    // the run starts: Execute returns only at the end of the run.
    auto* timer = new QTimer(&dialog);
    timer->setInterval(0);
    // The callback is copied, but what it captured by reference is not, so those variables must
    // outlive the run.
    QObject::connect(timer, &QTimer::timeout, &dialog, [timer, &dialog, answer] {
        if (!dialog.isVisible()) {
            return;
        }
        // Stopped before the answer, which may run events of its own in which the timer would fire
        // again. The deferred deletion keeps this lambda and its captures alive until it has
        // returned.
        timer->stop();
        timer->deleteLater();
        answer();
    });
    timer->start();
}

// Runs `action` at the first event pass of the run while `name` is being
// streamed (its processing text is in status panel 1).
void WhileStreaming(TMainForm& w, const std::string& name, std::function<void()> action)
{
    // The interval of 0 makes the timer fire whenever the run lets events through, so the action
    // happens inside the run and on the same thread. A file that is streamed without a single
    // event pass would go unnoticed.
    auto* timer = new QTimer(&w);
    timer->setInterval(0);
    const QString text = QStringLiteral("\"%1\"を処理中").arg(QString::fromStdString(name));
    QObject::connect(timer, &QTimer::timeout, &w, [timer, &w, text, action] {
        // The whole text must match, quotes included, so for "big0.bin" the processing of another
        // file does not set the action off.
        if (w.StatusPanel(1)->text() != text) {
            return;
        }
        // The action may open the cancel dialog, whose event loop would otherwise fire this timer
        // a second time.
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

// A shown window with `files` registered and `key` in the key edit.
struct Window
{
    explicit Window(const std::vector<fs::path>& files, const QString& key = "the key")
    {
        w.show();
        for (const auto& file : files) {
            // An EXPECT and not an ASSERT, because the fatal form returns from the function and
            // does not compile in a constructor. A refused file is named in the failure and the
            // others are still registered.
            EXPECT_TRUE(w.List().RegisterFile(file, w.List().Count())) << file;
        }
        w.KeyPageWidget().EditKeyText->setText(key);
    }
    // Presses Execute as the user would; it returns when the run has ended.
    void Execute()
    {
        QPushButton* button = w.Commands().ButtonExecute;
        // A disabled button ignores click(), and the test would then look at a run that never took
        // place. The assertion leaves only this method, not the test.
        ASSERT_TRUE(button->isEnabled());
        // The click calls the handler directly, so the whole run passes within this line. Whatever
        // should happen during the run has to be armed before it.
        button->click();
        EXPECT_FALSE(w.RunInProgress());
    }
    TMainForm w;
};

// The caption, the lock and the progress bar are back as before the run.
void ExpectIdle(TMainForm& w)
{
    // The same button reads "中止(&C)" during a run, so this shows that the caption was put back.
    EXPECT_EQ(w.Commands().ButtonExecute->text(), "実行(&A)");
    EXPECT_FALSE(w.RunInProgress());
    EXPECT_TRUE(Control<QGroupBox>(w.Commands(), "RadioSelED")->isEnabled());
    EXPECT_TRUE(w.AlgorithmPageWidget().CBFeal->isEnabled());
    EXPECT_EQ(w.Commands().ProgressBar->value(), 0);
    EXPECT_EQ(w.StatusPanel(1)->text(), "");
    // The host must let go of the job when the run ends, whether it succeeded, failed or was
    // stopped.
    EXPECT_EQ(w.JobHost().CurrentJob(), nullptr);
}

// Encrypts `file` from a window with `key`; the container's path.
fs::path EncryptInWindow(const fs::path& file, const QString& key)
{
    // A window of its own, destroyed on return, so the key and the rows of the window under test
    // are not touched.
    Window window({file}, key);
    window.Execute();
    EXPECT_EQ(window.w.List().Count(), 0);
    // Works on a copy, since replace_extension changes its object: "report.doc" gives "report.QAV"
    // in the same directory.
    return fs::path(file).replace_extension(".QAV");
}

struct ResultCase
{
    const char* name;
    const char* text;    // empty: no message
    const char* caption; // empty: no message
    // What the detailed text names; empty when the run has no file to name.
    const char* detailNames;
    // Sets the window up; the directory holds "report.doc", registered.
    std::function<void(const TempDir&, TMainForm&)> arrange;
};

// NoKey and KeyFileUnusable share their message and caption; only the detailed text, which must
// name "no.key", tells them apart. Each arrange function changes a window that would otherwise
// finish its run, so the change is the only cause of the result.
const ResultCase kResults[] = {
    {"Done", "", "", "", [](const TempDir&, TMainForm&) {}},
    {"NoKey", "鍵が入力されてないよ", "鍵入力エラー", "",
     [](const TempDir&, TMainForm& w) { w.KeyPageWidget().EditKeyText->clear(); }},
    {"KeyFileUnusable", "鍵が入力されてないよ", "鍵入力エラー", "no.key",
     [](const TempDir& d, TMainForm& w) {
         // The file is never written, so the run fails when it needs the key.
         w.KeyPageWidget().SetKeyInputMethod(tessaro::engine::KeyInputMethod::KeyFile);
         w.KeyPageWidget().EditKeyFile->setText(Q(d / "no.key"));
     }},
    {"BadOutputDirectory", "出力ディレクトリの指定が変", "出力ﾃﾞｨﾚｸﾄﾘエラー", "missing-dir",
     [](const TempDir& d, TMainForm& w) {
         // A click, unlike setChecked, also sends the clicked signal, so the page reacts as it
         // does to the user.
         w.EtcPageWidget().RadioDirIn->click();
         w.EtcPageWidget().EditOutDir->setText(Q(d / "missing-dir"));
     }},
    {"WriteFailed", "書き込みに失敗したね", "ﾌｧｲﾙ書き込みエラー", "report.QAV",
     [](const TempDir& d, TMainForm& w) {
         // The name is taken; the new name given lies in a missing directory.
         d.Write("report.QAV", {1, 2, 3});
         // Armed now, answered during the run: the name dialog comes up because "report.QAV"
         // already exists.
         AnswerWhenShown(w.FormSameFN(), [&w] {
             w.FormSameFN().EditOutFile->setText("missing/report.QAV");
             w.FormSameFN().ButtonMod->click();
         });
     }},
    {"ReadFailed", "読み込みに失敗したね", "ﾌｧｲﾙ読み込みエラー", "report.doc",
     [](const TempDir& d, TMainForm&) { fs::remove(d / "report.doc"); }},
    {"WrongKey", "鍵が違うみたいです", "鍵検査エラー", "report.QAV",
     [](const TempDir& d, TMainForm& w) {
         // Encrypted with another key in a second window, so the container is sound and only the
         // key typed here is wrong.
         const fs::path container = EncryptInWindow(d / "report.doc", "the right key");
         // The container becomes row 1 behind the source in row 0; removing row 0 then leaves one
         // row to decrypt.
         ASSERT_TRUE(w.List().RegisterFile(container, w.List().Count()));
         w.List().RemoveRow(0); // the source is gone: only the container stays
         w.KeyPageWidget().EditKeyText->setText("a wrong key");
     }},
    {"NoAlgorithm", "アルゴリズムの指定が無効だよ", "設定エラー", "",
     [](const TempDir&, TMainForm& w) { w.AlgorithmPageWidget().CBFeal->setChecked(false); }},
};

// Found by the test library through the argument's namespace, so a failing case is printed by its
// name and not as raw bytes.
void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunResult : public ::testing::TestWithParam<ResultCase>
{
};

// Runs once for each entry of kResults. The source is registered first and the case then bends the
// window to its needs, so arrange can rely on row 0 being "report.doc".
TEST_P(RunResult, EndsWithItsMessage)
{
    const ResultCase& c = GetParam();
    MessageBoxGuard boxes;
    TempDir dir;
    const auto source = dir.Write("report.doc", RandomBytes(3000, 1));
    Window window({source});
    c.arrange(dir, window.w);
    // Counted after arrange, which may change the list: WrongKey goes from one row to two and back
    // to one.
    const int rowsBefore = window.w.List().Count();
    // Queued for each case, though Done asks nothing and leaves it unused; for this reason the
    // test does not check for pending answers.
    MessageBox::AnswerNext(QMessageBox::Ok);
    window.Execute();
    ExpectIdle(window.w);
    // An empty text marks the run that succeeds: no message, and the finished row has left the
    // list.
    if (*c.text == '\0') {
        EXPECT_TRUE(MessageBox::Recorded().empty());
        EXPECT_EQ(window.w.List().Count(), 0);
        return;
    }
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(MessageBox::Recorded().size(), 1u);
    const auto& shown = MessageBox::Recorded()[0];
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.caption, c.caption);
    EXPECT_EQ(shown.icon, QMessageBox::Warning);
    // Only cases with a file to name are checked here; the text need only contain the name, so a
    // full path passes as well.
    if (*c.detailNames != '\0') {
        EXPECT_TRUE(shown.detailedText.contains(c.detailNames)) << shown.detailedText.toStdString();
    }
    // A failing run leaves its row listed.
    EXPECT_EQ(window.w.List().Count(), rowsBefore);
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codes, RunResult, ::testing::ValuesIn(kResults),
                         [](const auto& info) { return std::string(info.param.name); });

// Three files of 2 MiB; the cancel dialog is answered with `button` while
// the first one is streamed. Returns the caption the Execute button had then.
struct CancelRun
{
    TempDir dir;
    std::vector<fs::path> files;
    std::vector<std::vector<uint8_t>> contents;
    QString captionDuring;
    bool cancelShown = false;

    CancelRun(int count)
    {
        for (int i = 0; i < count; ++i) {
            // Each file holds 2,097,152 bytes from its own seed (10, 11, 12), so mixed-up contents
            // would show. Streaming has to last long enough for at least one event pass, or
            // WhileStreaming never acts.
            contents.push_back(RandomBytes(2 << 20, uint32_t(10 + i)));
            files.push_back(dir.Write("big" + std::to_string(i) + ".bin", contents.back()));
        }
    }

    // Takes a plain function pointer, so each test passes a lambda without captures that picks the
    // button. The steps are nested: the streaming timer reads the caption, arms the dialog timer
    // and presses the button, and the dialog timer then presses the chosen one.
    void Run(Window& window, QPushButton* (*button)(ui::TFormCancel&))
    {
        TMainForm& w = window.w;
        WhileStreaming(w, "big0.bin", [this, &w, button] {
            captionDuring = w.Commands().ButtonExecute->text();
            // Armed before the press below, because the dialog is answered while that press is
            // still being handled.
            AnswerWhenShown(w.FormCancel(), [this, &w, button] {
                cancelShown = true;
                button(w.FormCancel())->click();
            });
            // The Execute button, now the cancel button.
            w.Commands().ButtonExecute->click();
        });
        window.Execute();
    }
};

TEST(RunCancel, ThisFileSkipsTheFirstAndDoesTheSecond)
{
    MessageBoxGuard boxes;
    CancelRun run(2);
    Window window(run.files);
    // Button3 drops the current file and lets the run go on with the next.
    run.Run(window, [](ui::TFormCancel& f) { return f.Button3; });
    // Without this check the test could not tell a dialog that never appeared from one that was
    // answered.
    EXPECT_TRUE(run.cancelShown);
    EXPECT_EQ(run.captionDuring, "中止(&C)");
    ExpectIdle(window.w);
    EXPECT_TRUE(MessageBox::Recorded().empty());
    // The skipped file keeps its row, while the finished one is removed from the list.
    ASSERT_EQ(window.w.List().Count(), 1);
    EXPECT_EQ(window.w.List().Row(0).caption, "big0.bin");
    EXPECT_FALSE(fs::exists(run.dir / "big0.QAV")) << "the skipped file's output is deleted";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadAtLeast(run.dir / "big1.QAV", run.contents[1].size(), bytes));
}

TEST(RunCancel, StopAllStopsWithTheRestListed)
{
    MessageBoxGuard boxes;
    CancelRun run(3);
    Window window(run.files);
    // Button2 ends the whole run. The first file is stopped halfway and the other two are not
    // begun, so all three rows stay and no container is left.
    run.Run(window, [](ui::TFormCancel& f) { return f.Button2; });
    EXPECT_TRUE(run.cancelShown);
    ExpectIdle(window.w);
    EXPECT_TRUE(MessageBox::Recorded().empty()) << "stopping all is no failure";
    EXPECT_EQ(window.w.List().Count(), 3);
    for (const char* name : {"big0.QAV", "big1.QAV", "big2.QAV"}) {
        EXPECT_FALSE(fs::exists(run.dir / name)) << name;
    }
}

TEST(RunCancel, GoOnChangesNothing)
{
    MessageBoxGuard boxes;
    CancelRun run(2);
    Window window(run.files);
    // Button1 closes the dialog and the run carries on where it was.
    run.Run(window, [](ui::TFormCancel& f) { return f.Button1; });
    EXPECT_TRUE(run.cancelShown);
    ExpectIdle(window.w);
    EXPECT_TRUE(MessageBox::Recorded().empty());
    EXPECT_EQ(window.w.List().Count(), 0);
    // Both decrypt back to their bytes.
    for (const auto& file : run.files) {
        // With the sources gone the decryption must create them anew: no output name is taken, and
        // old bytes cannot pass for decrypted ones.
        fs::remove(file);
    }
    // Uses the default key of Window, the same as the first run. It is a new window, so the
    // algorithms and rounds cannot come from the settings of the first.
    Window back({run.dir / "big0.QAV", run.dir / "big1.QAV"});
    back.Execute();
    EXPECT_TRUE(MessageBox::Recorded().empty());
    for (size_t i = 0; i < run.files.size(); ++i) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadAtLeast(run.files[i], run.contents[i].size(), bytes));
        EXPECT_EQ(bytes, run.contents[i]);
    }
}

// While the run lasts the window is locked, reads "中止(&C)", shows the
// processing text and moves the progress bar.
TEST(RunState, LockedWhileRunningAndBackAfter)
{
    MessageBoxGuard boxes;
    CancelRun run(1);
    Window window(run.files);
    TMainForm& w = window.w;
    // Starts true and is only ever and-ed, so a single pass with an unlocked control makes it
    // false for good. That the watch saw the run at all is proved by the other two variables.
    bool lockedDuring = true;
    bool exitRefused = false;
    int progressSeen = 0;
    auto* watch = new QTimer(&w);
    watch->setInterval(0);
    QObject::connect(watch, &QTimer::timeout, &w, [&] {
        // The timer may also fire outside the run, when the controls are rightly enabled.
        if (!w.RunInProgress()) {
            return;
        }
        // The Execute button must stay enabled while the rest is locked, because it is the cancel
        // button during a run.
        lockedDuring = lockedDuring && !w.AlgorithmPageWidget().CBFeal->isEnabled() &&
                       !w.KeyPageWidget().EditKeyText->isEnabled() &&
                       w.Commands().ButtonExecute->isEnabled();
        // The bar goes back to 0 at the end of the run, so the highest value is kept to show that
        // it moved.
        progressSeen = std::max(progressSeen, w.Commands().ProgressBar->value());
        if (!exitRefused) {
            // Exit is tried from inside the run. The answer is queued first, since the refusal
            // appears before Exit1Click returns. One refusal is enough; later passes skip this
            // block.
            MessageBox::AnswerNext(QMessageBox::Ok);
            w.Exit1Click();
            exitRefused = MessageBox::Recorded().size() == 1 &&
                          MessageBox::Recorded()[0].text == "処理中は受付けられません";
        }
    });
    watch->start();
    window.Execute();
    // The lambda refers to variables of this test and should not fire in event passes after the
    // run.
    watch->stop();
    EXPECT_TRUE(lockedDuring);
    EXPECT_TRUE(exitRefused);
    EXPECT_GT(progressSeen, 0);
    ExpectIdle(w);
    EXPECT_TRUE(w.KeyPageWidget().EditKeyText->isEnabled());
    // The refused exit must not be remembered and close the window once the run is over.
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.List().Count(), 0);
}

// Closing the window during a run stops the run: the file being streamed
// leaves no output, and the window closes once the run has returned.
TEST(RunState, CloseDuringARunStopsItAndClosesAfter)
{
    MessageBoxGuard boxes;
    CancelRun run(2);
    Window window(run.files);
    TMainForm& w = window.w;
    bool visibleAfterClose = false;
    // The window is closed from within the run, in an event pass of the first file's streaming.
    WhileStreaming(w, "big0.bin", [&] {
        w.close();
        // Read straight after close(): the window must still be there, as the run is using it.
        visibleAfterClose = w.isVisible();
    });
    window.Execute();
    EXPECT_TRUE(visibleAfterClose) << "the close waits for the run";
    // The stopped file and the one not begun both keep their rows, as with the stop-all button.
    EXPECT_EQ(w.List().Count(), 2);
    EXPECT_FALSE(fs::exists(run.dir / "big0.QAV"));
    EXPECT_FALSE(fs::exists(run.dir / "big1.QAV"));
    EXPECT_TRUE(MessageBox::Recorded().empty());
    // The postponed close takes effect in an event pass after the run, so events must be processed
    // before the window is checked.
    QApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
}

// Points the archiver search at a directory without the library.
struct NoArchiver
{
    // Created before the variable is set and destroyed after it is unset, so the variable does not
    // name a deleted directory.
    TempDir empty;
    NoArchiver() { ::setenv(tessaro::container::kArchiverDirVariable, empty.path().c_str(), 1); }
    ~NoArchiver() { ::unsetenv(tessaro::container::kArchiverDirVariable); }
};

TEST(RunArchiver, MissingLibraryAsksOnceAndNoStartsNothing)
{
    MessageBoxGuard boxes;
    // Placed before the window, so that the first search for the library already looks in the
    // empty directory.
    NoArchiver missing;
    TempDir dir;
    const auto source = dir.Write("a.txt", RandomBytes(5000, 3));
    Window window({source});
    TMainForm& w = window.w;
    // Compression is what makes the run look for the library; without the box ticked there would
    // be no question.
    w.Commands().cbComp->setChecked(true);
    MessageBox::AnswerNext(QMessageBox::No);
    window.Execute();
    ASSERT_EQ(MessageBox::Recorded().size(), 1u);
    EXPECT_EQ(MessageBox::Recorded()[0].text,
              "UNLHA32.DLLがロードできません\n圧縮なしで処理を続けますか?");
    EXPECT_EQ(MessageBox::Recorded()[0].caption, "DLL Load Error");
    EXPECT_EQ(MessageBox::Recorded()[0].icon, QMessageBox::Warning);
    // The box is cleared after either answer, so the user has to ask for compression again; the
    // second half ticks it anew for this reason.
    EXPECT_FALSE(w.Commands().cbComp->isChecked());
    EXPECT_EQ(w.List().Count(), 1);
    EXPECT_FALSE(fs::exists(dir / "a.QAV"));
    ExpectIdle(w);

    // Yes goes on without compression, with one question again.
    MessageBox::ClearRecorded();
    w.Commands().cbComp->setChecked(true);
    MessageBox::AnswerNext(QMessageBox::Yes);
    window.Execute();
    // A failed search is not remembered: the same window looks again and asks again, once for each
    // run.
    EXPECT_EQ(MessageBox::Recorded().size(), 1u);
    EXPECT_FALSE(w.Commands().cbComp->isChecked());
    EXPECT_EQ(w.List().Count(), 0);
    std::vector<uint8_t> bytes;
    // Random bytes stored without compression cannot take less than their 5000 bytes.
    ASSERT_TRUE(ReadAtLeast(dir / "a.QAV", 5000, bytes));
}

TEST(RunArchiver, FoundLibraryIsNotAskedForAgain)
{
    MessageBoxGuard boxes;
    ::setenv(tessaro::container::kArchiverDirVariable, TESSARO_ARCHIVER_BUILD_DIR, 1);
    TempDir dir;
    // Text that compresses well, because random bytes would not shrink and the size check below
    // would say nothing.
    const auto text = tessaro::test::CompressibleText(20000, 4);
    const auto source = dir.Write("a.txt", text);
    Window window({source});
    TMainForm& w = window.w;
    w.Commands().cbComp->setChecked(true);
    window.Execute();
    EXPECT_TRUE(MessageBox::Recorded().empty());
    EXPECT_TRUE(w.Commands().cbComp->isChecked());
    std::vector<uint8_t> bytes;
    // The lower bound is small on purpose: all that is needed is a written container, and the
    // comparison with the source follows.
    ASSERT_TRUE(ReadAtLeast(dir / "a.QAV", 20, bytes));
    EXPECT_LT(bytes.size(), text.size()) << "compressed before encryption";
    // The library went away meanwhile: no question, it was found once.
    ::unsetenv(tessaro::container::kArchiverDirVariable);
    // The variable now names an empty directory, so a new search would fail and ask. That no
    // question comes shows that the window keeps the library it has found.
    NoArchiver missing;
    fs::remove(source);
    ASSERT_TRUE(w.List().RegisterFile(dir / "a.QAV", 0));
    // Lets up to two other messages pass without holding up the test; the loop below only rules
    // out the one about loading the library.
    MessageBox::AnswerNext(QMessageBox::Ok);
    MessageBox::AnswerNext(QMessageBox::Ok);
    window.Execute();
    for (const auto& shown : MessageBox::Recorded()) {
        EXPECT_NE(shown.caption, "DLL Load Error");
    }
}

TEST(RunOutputName, TakenNameAsksAndChangeUsesTheNewName)
{
    MessageBoxGuard boxes;
    TempDir dir;
    const auto content = RandomBytes(4000, 5);
    const auto source = dir.Write("a.txt", content);
    // Three known bytes hold the output name, so that any overwriting would be visible afterwards.
    dir.Write("a.QAV", {9, 9, 9});
    Window window({source});
    QString offered;
    AnswerWhenShown(window.w.FormSameFN(), [&] {
        // Read before it is replaced, to show which name the dialog offered: the bare file name,
        // without its directory.
        offered = window.w.FormSameFN().EditOutFile->text();
        window.w.FormSameFN().EditOutFile->setText("b.QAV");
        window.w.FormSameFN().ButtonMod->click();
    });
    window.Execute();
    EXPECT_EQ(offered, "a.QAV");
    EXPECT_TRUE(MessageBox::Recorded().empty());
    EXPECT_EQ(window.w.List().Count(), 0);
    // The file that held the name is left as it was; the new name lands in the same directory.
    EXPECT_EQ(ReadAll(dir / "a.QAV"), (std::vector<uint8_t>{9, 9, 9}));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadAtLeast(dir / "b.QAV", content.size(), bytes));
}

TEST(RunOutputName, SkipLeavesTheFileListed)
{
    MessageBoxGuard boxes;
    TempDir dir;
    const auto source = dir.Write("a.txt", RandomBytes(4000, 6));
    const auto other = dir.Write("c.txt", RandomBytes(4000, 7));
    // Only the first file's output name is taken, so the dialog comes up once, which is all the
    // helper can answer.
    dir.Write("a.QAV", {9, 9, 9});
    Window window({source, other});
    bool asked = false;
    AnswerWhenShown(window.w.FormSameFN(), [&] {
        asked = true;
        window.w.FormSameFN().ButtonCan->click();
    });
    window.Execute();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(MessageBox::Recorded().empty());
    // Skipping concerns this one file: the run goes on, "c.txt" is encrypted and leaves the list,
    // and "a.txt" stays.
    ASSERT_EQ(window.w.List().Count(), 1);
    EXPECT_EQ(window.w.List().Row(0).caption, "a.txt");
    EXPECT_EQ(ReadAll(dir / "a.QAV"), (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_TRUE(fs::exists(dir / "c.QAV"));
}

// The copy of the key a run takes from the edit is its own: the edit keeps
// the key after the run, and nothing of the run's settings lingers with the
// host.
TEST(RunKey, TheEditKeepsTheKeyAcrossRuns)
{
    MessageBoxGuard boxes;
    TempDir dir;
    const auto content = RandomBytes(3000, 8);
    const auto source = dir.Write("k.txt", content);
    // A key outside ASCII, so a damaged conversion of the edit's text would show as well.
    Window window({source}, "鍵のテキスト");
    window.Execute();
    EXPECT_EQ(window.w.KeyPageWidget().EditKeyText->text(), "鍵のテキスト");
    // Frees the name "k.txt" for the decrypted file, so the bytes read at the end come from the
    // container.
    fs::remove(source);
    ASSERT_TRUE(window.w.List().RegisterFile(dir / "k.QAV", 0));
    // The key is not typed again. The decryption succeeds only if the edit still holds the one
    // used for encrypting.
    window.Execute();
    EXPECT_TRUE(MessageBox::Recorded().empty());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadAtLeast(source, content.size(), bytes));
    EXPECT_EQ(bytes, content);
}

// tessaro-cli run as a child process in `cwd` with `input` on standard input.
int RunCli(const QStringList& args, const QByteArray& input, const fs::path& cwd)
{
    // Returns the exit code, or -1 when the program does not start, runs too long or crashes. Exit
    // codes here are not negative, so the two cannot be confused.
    QProcess cli;
    cli.setWorkingDirectory(Q(cwd));
    // The child's error output goes straight to the test's own, where it explains a failing exit
    // code.
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cli.start(QStringLiteral(TESSARO_CLI), args);
    if (!cli.waitForStarted(60000)) {
        return -1;
    }
    cli.write(input);
    // Closes standard input once the written bytes have been sent, so a program reading to the end
    // does not wait for more.
    cli.closeWriteChannel();
    if (!cli.waitForFinished(120000)) {
        cli.kill();
        // Waits for the killed process to end, so that the QProcess object is not destroyed while
        // its process is running.
        cli.waitForFinished();
        return -1;
    }
    // The exit code means something only after a normal exit; a crash is reported as -1.
    return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
}

struct KeyMethod
{
    const char* name;
    tessaro::engine::KeyInputMethod item; // of RadioKeyInput
    const char* cliName;                  // of --key-method
    const char* key;                      // the text, or the key file's bytes
};

// One key for each input method. The same bytes go to the window and to tessaro-cli, so a test
// passes only if both derive the same key from them.
const KeyMethod kMethods[] = {
    {"NormalText", tessaro::engine::KeyInputMethod::NormalText, "normal", "平文の鍵 key"},
    {"DirectText", tessaro::engine::KeyInputMethod::DirectText, "direct", "direct-key-1234"},
    {"Hex", tessaro::engine::KeyInputMethod::HexText, "hex", "0123456789abcdefFEDCBA9876543210"},
    {"KeyFile", tessaro::engine::KeyInputMethod::KeyFile, "file",
     "the bytes of a key file\n\x01\x02"},
};

void PrintTo(const KeyMethod& m, std::ostream* os)
{
    *os << m.name;
}

class WindowAndCli : public ::testing::TestWithParam<KeyMethod>
{
protected:
    // Puts the key into the window, or the key file beside the data.
    void SetKey(TMainForm& w, const TempDir& dir)
    {
        // The method decides which edit is filled: the key file's path goes into EditKeyFile, and
        // a typed key into EditKeyText.
        const KeyMethod& m = GetParam();
        w.KeyPageWidget().SetKeyInputMethod(m.item);
        if (m.item == tessaro::engine::KeyInputMethod::KeyFile) {
            w.KeyPageWidget().EditKeyFile->setText(Q(KeyFile(dir)));
        } else {
            w.KeyPageWidget().EditKeyText->setText(QString::fromUtf8(m.key));
        }
    }
    // Writes the file anew at each call, with the same name and bytes, so SetKey and CliKey can
    // both call it and end up with the same key. The bytes are taken up to the first zero, so a
    // key in the table must not contain one.
    fs::path KeyFile(const TempDir& dir)
    {
        const std::string bytes = GetParam().key;
        return dir.Write("key.bin", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    // The key options and standard input of tessaro-cli.
    QStringList CliKey(const TempDir& dir, QByteArray& input)
    {
        // For a key file `input` is left empty; otherwise it receives the key followed by a
        // newline, which ends the line and is not part of the key.
        const KeyMethod& m = GetParam();
        if (m.item == tessaro::engine::KeyInputMethod::KeyFile) {
            return {"--key-method", "file", "--key-file", Q(KeyFile(dir))};
        }
        input = QByteArray(m.key) + '\n';
        return {"--key-method", m.cliName, "--key-stdin"};
    }
};

TEST_P(WindowAndCli, WindowEncryptsCliDecrypts)
{
    MessageBoxGuard boxes;
    TempDir dir;
    const auto content = RandomBytes(70000, 20);
    const auto source = dir.Write("data.bin", content);
    {
        // The inner block destroys the window before tessaro-cli starts, so the container has to
        // stand on its own.
        Window window({source});
        SetKey(window.w, dir);
        // CBFeal is already on in a new window, as the NoAlgorithm case shows by turning it off,
        // so the container is made with more than one algorithm.
        window.w.AlgorithmPageWidget().CBIdea->setChecked(true);
        window.Execute();
        EXPECT_TRUE(MessageBox::Recorded().empty());
        EXPECT_EQ(window.w.List().Count(), 0);
    }
    // The source "data.bin" is still there, so the decrypted file goes to a directory of its own.
    fs::create_directory(dir / "out");
    QByteArray input;
    // Building the arguments also fills `input`, so this must happen before RunCli is called. The
    // names are relative and resolve against the child's working directory.
    const QStringList args =
        QStringList{"decrypt", "--out", "out"} + CliKey(dir, input) + QStringList{"data.QAV"};
    ASSERT_EQ(RunCli(args, input, dir.path()), 0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadAtLeast(dir / "out" / "data.bin", content.size(), bytes));
    EXPECT_EQ(bytes, content);
}

TEST_P(WindowAndCli, CliEncryptsWindowDecrypts)
{
    MessageBoxGuard boxes;
    TempDir dir;
    const auto content = RandomBytes(70000, 21);
    const auto source = dir.Write("data.bin", content);
    QByteArray input;
    // The algorithm and the chaining are chosen on the command line only. The window is told
    // nothing but the key and must take the rest from the container.
    const QStringList args =
        QStringList{"encrypt", "--des", "--cbc"} + CliKey(dir, input) + QStringList{"data.bin"};
    ASSERT_EQ(RunCli(args, input, dir.path()), 0);
    // Moves the source aside so that the window can write "data.bin" without asking, and `source`
    // then names the decrypted file.
    fs::rename(source, dir / "original.bin");
    Window window({dir / "data.QAV"});
    SetKey(window.w, dir);
    window.Execute();
    EXPECT_TRUE(MessageBox::Recorded().empty());
    EXPECT_EQ(window.w.List().Count(), 0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadAtLeast(source, content.size(), bytes));
    EXPECT_EQ(bytes, content);
}

INSTANTIATE_TEST_SUITE_P(Methods, WindowAndCli, ::testing::ValuesIn(kMethods),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
