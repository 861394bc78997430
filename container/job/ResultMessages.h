#pragma once

#include "FileJob.h"

#include <optional>
#include <string_view>

namespace tessaro::container {

// The message a run's result code is reported with (text and caption of an
// exclamation box); none for 0, and none for 9, whose message the compression
// stage has shown already.
struct ResultMessage
{
    std::string_view text;
    std::string_view caption;
};

inline std::optional<ResultMessage> MessageForResult(FileJobResult code)
{
    switch (code) {
    case kJobKeyTextEmpty:
    case kJobKeyFileUnusable:
        return ResultMessage{"鍵が入力されてないよ", "鍵入力エラー"};
    case kJobBadOutputDir:
        return ResultMessage{"出力ディレクトリの指定が変", "出力ﾃﾞｨﾚｸﾄﾘエラー"};
    case kJobWriteFailed:
        return ResultMessage{"書き込みに失敗したね", "ﾌｧｲﾙ書き込みエラー"};
    case kJobReadFailed:
        return ResultMessage{"読み込みに失敗したね", "ﾌｧｲﾙ読み込みエラー"};
    case kJobWrongKey:
        return ResultMessage{"鍵が違うみたいです", "鍵検査エラー"};
    case kJobNoMemory:
        return ResultMessage{"メモリが確保できないよ", "メモリエラー"};
    case kJobNoAlgorithm:
        return ResultMessage{"アルゴリズムの指定が無効だよ", "設定エラー"};
    case kJobDone:
    case kJobArchiverFailed:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tessaro::container
