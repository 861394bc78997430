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
    case FileJobResult::KeyTextEmpty:
    case FileJobResult::KeyFileUnusable:
        return ResultMessage{"鍵が入力されてないよ", "鍵入力エラー"};
    case FileJobResult::BadOutputDir:
        return ResultMessage{"出力ディレクトリの指定が変", "出力ﾃﾞｨﾚｸﾄﾘエラー"};
    case FileJobResult::WriteFailed:
        return ResultMessage{"書き込みに失敗したね", "ﾌｧｲﾙ書き込みエラー"};
    case FileJobResult::ReadFailed:
        return ResultMessage{"読み込みに失敗したね", "ﾌｧｲﾙ読み込みエラー"};
    case FileJobResult::WrongKey:
        return ResultMessage{"鍵が違うみたいです", "鍵検査エラー"};
    case FileJobResult::NoMemory:
        return ResultMessage{"メモリが確保できないよ", "メモリエラー"};
    case FileJobResult::NoAlgorithm:
        return ResultMessage{"アルゴリズムの指定が無効だよ", "設定エラー"};
    case FileJobResult::Done:
    case FileJobResult::ArchiverFailed:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tessaro::container
