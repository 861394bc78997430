/*
 * Prints a labelled block of text for each container named, without needing a key. Every path is
 * registered, checked to be a container, described from its row and written to `out`. A path that
 * fails either check gets a message on standard error and is counted, and the loop goes on, so one
 * bad path changes the exit status but does not stop the rest.
 */
#include "InfoCommand.h"

#include "CliApp.h"
#include "Porcelain.h"

#include "container/registration/FileInfo.h"

namespace tessaro::cli {
namespace {

void Field(std::FILE* out, const char* label, const std::string& value)
{
    std::fprintf(out, "  %s: %s\n", label, value.c_str());
}

} // namespace

int RunInfo(const std::vector<std::string>& paths, std::FILE* out)
{
    int missing = 0;
    for (const std::string& path : paths) {
        // A new list for each path keeps its row at index 0, and a path named twice is printed
        // twice.
        container::FileList list;
        if (!list.RegisterFile(path, 0)) {
            std::fprintf(stderr, "スキップ: %s: 通常のファイルではないか、見つかりません\n",
                         Escaped(path).c_str());
            ++missing;
            continue;
        }
        const container::FileRow& row = list.Row(0);
        // Empty fields would read as a container with nothing recorded.
        if (!row.IsContainer()) {
            std::fprintf(stderr, "スキップ: %s: QAVﾌｧｲﾙではありません\n", Escaped(path).c_str());
            ++missing;
            continue;
        }
        const container::FileInfoTexts info = container::DescribeFileInfo(row);
        std::fprintf(out, "%s\n", info.MemoPath.c_str());
        Field(out, "形式", row.typeText);
        Field(out, "ｻｲｽﾞ", row.sizeText);
        Field(out, "更新日時", row.timeText);
        Field(out, "ﾍｯﾀﾞ形式", info.MemoVer);
        Field(out, "元ﾌｧｲﾙのﾌｧｲﾙ名", info.MemoFileName);
        Field(out, "ﾌｧｲﾙｻｲｽﾞ", info.MemoFileSize);
        Field(out, "変更日時", info.MemoTimeStamp);
        Field(out, "鍵検査", info.MemoKeyCheck);
        Field(out, "ﾌｧｲﾙ名", info.MemoFFileName);
        Field(out, "FEAL", info.MemoFeal);
        Field(out, "DES", info.MemoDes);
        Field(out, "IDEA", info.MemoIdea);
        Field(out, "Resv", info.MemoMulti2);
        Field(out, "連鎖", info.MemoChain);
    }
    return missing > 0 ? kExitPassedOver : kExitOk;
}

} // namespace tessaro::cli
