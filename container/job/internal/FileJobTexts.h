#pragma once

// The texts a file job shows and reports: captions and messages of its rows,
// and the wording of the checks that may pass a row over.

#include "engine/KeyMaterial.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro::container::filejob {

inline constexpr std::string_view kVersionErrorText = "このﾊﾞｰｼﾞｮﾝでは復号できません";
inline constexpr std::string_view kVersionErrorCaption = "ﾍｯﾀﾞﾊﾞｰｼﾞｮﾝｴﾗｰ";
inline constexpr std::string_view kFormatQuestionText =
    "このバージョンでは未対応形式です。\n強制的に処理を続けますか?";
inline constexpr std::string_view kFormatQuestionCaption = "ヘッダ形式エラー";
inline constexpr std::string_view kTooLargeCaption = "ﾌｧｲﾙサイズエラー";
inline constexpr std::string_view kCheckFailedCaption = "検証エラー";
inline constexpr std::string_view kScratchErrorCaption = "UNLHAエラー";
inline constexpr std::string_view kDamagedCaption = "ﾍｯﾀﾞｴﾗｰ";
inline constexpr std::string_view kNameNoticeCaption = "ﾌｧｲﾙ名の警告";
inline constexpr std::string_view kRemovalErrorCaption = "削除エラー";
inline constexpr std::string_view kExpandCancelledCaption = "展開中止";
inline constexpr std::string_view kNotRegularText = "通常のﾌｧｲﾙではありません";
inline constexpr std::string_view kOutputPlaceCaption = "出力先ｴﾗｰ";

// Why a key file gave no key, for the user (the system's own words for the
// error come with the cause).
std::string KeyFileProblemText(const engine::KeyFileRead& read);

// Why a decryption without header cannot be taken for a sound one, or
// nothing: a stream this program wrote is whole blocks, at least one, and its
// last block ends with a count of 0 to 7.
std::optional<std::string> HeaderlessDoubt(int64_t inputSize, int32_t countByte);

// The name a source comes back as from its container, as far as it differs
// from its own. Without compression the header keeps the name; with it, the
// archive keeps it as a member name, read back with "\" as a separator.
std::optional<std::string> ChangedName(const std::filesystem::path& source,
                                       const std::filesystem::path& container, bool compressed);

} // namespace tessaro::container::filejob
