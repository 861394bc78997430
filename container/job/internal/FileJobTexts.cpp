/*
 * Words the problems a file job reports about key files, headerless decryptions and file names.
 * The functions hold no state and show nothing themselves: each returns its text, and an empty
 * string or nullopt means there is nothing to tell.
 */
#include "FileJobTexts.h"

#include "OutputPath.h"
#include "platform/Cp932.h"
#include "platform/NameText.h"

#include <algorithm>

namespace tessaro::container::filejob {

std::string KeyFileProblemText(const engine::KeyFileRead& read)
{
    switch (read.problem) {
    case engine::KeyFileProblem::NoName:
        return "鍵ﾌｧｲﾙが指定されていません";
    case engine::KeyFileProblem::CannotOpen:
        return "開けません";
    case engine::KeyFileProblem::NotRegularFile:
        return "通常のﾌｧｲﾙではありません";
    case engine::KeyFileProblem::Empty:
        return "空のﾌｧｲﾙです";
    case engine::KeyFileProblem::TooLarge:
        return "大きすぎます (1GBまで)";
    case engine::KeyFileProblem::ReadFailed:
        return "読み込みに失敗しました";
    case engine::KeyFileProblem::None:
    case engine::KeyFileProblem::Cancelled:
        break;
    }
    // Reached for None and Cancelled; MakeKey ends a cancelled run before it asks for a text.
    return "";
}

std::optional<std::string> HeaderlessDoubt(int64_t inputSize, int32_t countByte)
{
    // Tested first because 0 is a multiple of 8 and would pass the next check.
    if (inputSize == 0) {
        return "ﾌｧｲﾙが空です";
    }
    if (inputSize % 8 != 0) {
        return "ﾌｧｲﾙの長さ (" + std::to_string(inputSize) + " ﾊﾞｲﾄ) が8ﾊﾞｲﾄの倍数ではありません";
    }
    if (countByte < 0 || countByte > 7) {
        return "最後のﾌﾞﾛｯｸの長さﾊﾞｲﾄ (" + std::to_string(countByte) +
               ") が0から7の範囲にありません (鍵か設定が違うか、このﾌﾟﾛｸﾞﾗﾑで暗号化したﾌｧｲﾙでは"
               "ありません)";
    }
    return std::nullopt;
}

std::optional<std::string> ChangedName(const std::filesystem::path& source,
                                       const std::filesystem::path& container, bool compressed)
{
    const std::string name = source.filename().native();
    std::string back;
    if (compressed) {
        back = platform::Cp932ToUtf8(platform::Utf8ToCp932(name));
        platform::ReplaceControlCharacters(back);
        // Done on the UTF-8 text, since in CP932 the byte 0x5C can also be the second half of a
        // character. A source named a\b.txt gives a/b.txt here.
        std::replace(back.begin(), back.end(), '\\', '/');
    } else {
        back = NameAfterHeaderTrip(name, container);
    }
    if (back == name) {
        return std::nullopt;
    }
    return back;
}

} // namespace tessaro::container::filejob
