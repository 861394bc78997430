// The progress line: one line of the terminal's width whatever the name and
// the width, counted in the columns a terminal gives each character; and the
// line as a terminal of 40 columns receives it from tessaro-cli.
#include "cli/ProgressLine.h"
#include "ProgramRun.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using tessaro::cli::ComposeProgressLine;
using tessaro::cli::DisplayWidth;
using tessaro::cli::ProgressState;

namespace {

class ProgressLineText : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

TEST_F(ProgressLineText, DisplayWidthCountsWideCharactersTwice)
{
    EXPECT_EQ(DisplayWidth("abc"), 3);
    EXPECT_EQ(DisplayWidth("日本語"), 6);
    EXPECT_EQ(DisplayWidth("ﾌｧｲﾙ"), 4);  // half-width katakana: one column each
    EXPECT_EQ(DisplayWidth("a\xff"), 2); // an undecodable byte: one
}

TEST_F(ProgressLineText, FitsOneLineOfAnyWidthAndShowsFilesAndTimeLeft)
{
    struct Case
    {
        int columns;
        const char* name;
    };
    const Case cases[] = {
        {40, "日本語のとても長いファイル名です.bin"},
        {40, "short.bin"},
        {80, "日本語のとても長いファイル名です日本語のとても長いファイル名です.bin"},
        {24, "日本語の名前.bin"},
        {30, ""},
        {200, "a.bin"},
        {12, "日本語.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " " + c.name);
        ProgressState state;
        state.percent = 42;
        state.fileNumber = 3;
        state.fileCount = 17;
        state.doneBytes = 42.0 * (1 << 20);
        state.totalBytes = 100.0 * (1 << 20);
        state.seconds = 4.2;
        state.name = c.name;
        const std::string line = ComposeProgressLine(state, c.columns);
        // The last column stays free: writing there wraps some terminals.
        EXPECT_LE(DisplayWidth(line), c.columns - 1) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
        // Where there is room, the count and the time left come first.
        if (c.columns >= 24) {
            EXPECT_TRUE(line.starts_with("42% 3/17 残り 0:06")) << line;
        }
        // A name that fits is shown whole, one that does not by its end.
        if (*c.name != '\0' && c.columns >= 40) {
            const std::string name = c.name;
            EXPECT_TRUE(line.ends_with(name) || line.ends_with(name.substr(name.size() - 4)))
                << line;
        }
    }
}

TEST_F(ProgressLineText, TimeLeftOnlyOnceItCanBeTold)
{
    EXPECT_EQ(tessaro::cli::TimeLeft(0, 100, 10), std::nullopt);
    EXPECT_EQ(tessaro::cli::TimeLeft(50, 100, 0.1), std::nullopt);
    EXPECT_EQ(tessaro::cli::TimeLeft(25, 100, 20), "1:00");
    EXPECT_EQ(tessaro::cli::TimeLeft(1, 1000, 10), "2:46:30");
}

// tessaro-cli on a terminal of 40 columns (a pty made by script): every
// drawing of its line is one line that fits, with the file count, and the
// line is gone when the run ends.
TEST(ProgressLineOnTerminal, FortyColumnsNeverWrap)
{
    tessaro::test::TempDir dir;
    const std::string name = "日本語のとても長いファイル名です.bin";
    dir.Write(name, tessaro::test::RandomBytes(48 << 20, 5));
    const std::string command = "stty cols 40 rows 10; echo k | exec '" TESSARO_CLI
                                "' encrypt --key-stdin --jobs 1 '" +
                                name + "'";
    const auto o = tessaro::test::RunProgram({"/usr/bin/script", "-qefc", command, "/dev/null"}, "",
                                             dir.path());
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    ASSERT_TRUE(std::filesystem::exists(dir / "日本語のとても長いファイル名です.QAV"));
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    // What the terminal received, cut where the line is drawn again.
    const std::string clear = "\r\033[K";
    int drawings = 0;
    size_t at = o.out.find(clear);
    ASSERT_NE(at, std::string::npos) << o.out;
    while (at != std::string::npos) {
        const size_t from = at + clear.size();
        const size_t next = o.out.find(clear, from);
        std::string drawn =
            o.out.substr(from, next == std::string::npos ? std::string::npos : next - from);
        // Lines written after the progress line (the done line) end it.
        const size_t lineEnd = drawn.find_first_of("\r\n");
        const bool endsLine = lineEnd != std::string::npos;
        drawn = drawn.substr(0, lineEnd);
        if (!drawn.empty() && !drawn.starts_with("暗号化: ")) {
            ++drawings;
            EXPECT_LE(DisplayWidth(drawn), 39) << drawn;
            EXPECT_NE(drawn.find(" 1/1 残り "), std::string::npos) << drawn;
            EXPECT_FALSE(endsLine) << "a progress line ended by a line break: " << drawn;
        }
        at = next;
    }
    EXPECT_GE(drawings, 1) << o.out;
    std::setlocale(LC_CTYPE, "C");
}

} // namespace
