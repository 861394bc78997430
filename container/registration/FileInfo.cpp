/*
 * Turns a list row and its container header into page texts, starting from the cleared page and
 * returning early where no further fields are to be shown, so unfilled fields keep their cleared
 * value.
 */
#include "FileInfo.h"

#include "platform/Cp932.h"

namespace tessaro::container {

FileInfoTexts DescribeFileInfo(const FileRow& row)
{
    FileInfoTexts info = ClearedFileInfo();
    info.MemoPath = row.FullPath();
    if (!row.IsContainer() || !row.file) {
        return info;
    }
    const AccessFile& header = *row.file;
    switch (header.Version) {
    case 1:
        info.MemoVer = "Ver.1";
        break;
    case 2:
        info.MemoVer = "Ver.2";
        return info;
    case 3:
        info.MemoVer = "Ver.3";
        return info;
    default:
        return info;
    }
    info.MemoFileName =
        header.NameEncrypted ? "--- 暗号化されてます ---" : platform::Cp932ToUtf8(header.FileName);
    info.MemoFileSize = std::to_string(header.DataLength);
    info.MemoKeyCheck = header.HasKeyCheck ? "あり" : "なし";
    info.MemoFFileName = !header.HasFileName ? "なし" : header.NameEncrypted ? "暗号済" : "あり";
    // Each bit gates its own entry of Rounds: with Algorithms 0x05, MemoFeal shows Rounds[0],
    // MemoIdea shows Rounds[2], and MemoDes keeps "---".
    if (header.Algorithms & 0x01) {
        info.MemoFeal = std::to_string(header.Rounds[0]);
    }
    if (header.Algorithms & 0x02) {
        info.MemoDes = std::to_string(header.Rounds[1]);
    }
    if (header.Algorithms & 0x04) {
        info.MemoIdea = std::to_string(header.Rounds[2]);
    }
    info.MemoTimeStamp = FormatTimeText(header.TimeStamp);
    // Every mode other than 1 shows as CBC.
    info.MemoChain = header.ChainMode == 1 ? "ECB" : "CBC";
    return info;
}

} // namespace tessaro::container
