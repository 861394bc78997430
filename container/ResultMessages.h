#pragma once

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

inline std::optional<ResultMessage> MessageForResult(int code)
{
    switch (code) {
    case 1:
    case 2:
        return ResultMessage{"鍵が入力されてないよ", "鍵入力エラー"};
    case 3:
        return ResultMessage{"出力ディレクトリの指定が変", "出力ﾃﾞｨﾚｸﾄﾘエラー"};
    case 4:
        return ResultMessage{"書き込みに失敗したね", "ﾌｧｲﾙ書き込みエラー"};
    case 5:
        return ResultMessage{"読み込みに失敗したね", "ﾌｧｲﾙ読み込みエラー"};
    case 6:
        return ResultMessage{"鍵が違うみたいです", "鍵検査エラー"};
    case 7:
        return ResultMessage{"メモリが確保できないよ", "メモリエラー"};
    case 8:
        return ResultMessage{"アルゴリズムの指定が無効だよ", "設定エラー"};
    default:
        return std::nullopt;
    }
}

} // namespace tessaro::container
