/*
 * Converts typed key text to CP932, either to judge whether it fits the key field or to make a
 * run's key from it; making the key does not repeat that judgement.
 */
#include "JobSettings.h"

#include "base/SecretText.h"
#include "container/format/QavHeader.h"
#include "platform/Cp932.h"

namespace tessaro::container {

KeyTextFit CheckKeyText(std::string_view utf8)
{
    bool lossless = true;
    std::string cp932 = platform::Utf8ToCp932(utf8, &lossless);
    // Bytes count here, not characters: 17 two-byte kanji give 34, over the 32 allowed.
    const size_t length = cp932.size();
    base::ClearSecret(cp932);
    if (!lossless) {
        return KeyTextFit::NotCp932;
    }
    return length <= kKeyTextBytes ? KeyTextFit::Fits : KeyTextFit::TooLong;
}

engine::KeyMaterialResult MakeRunKey(engine::KeyInputMethod method, std::string_view utf8,
                                     const std::filesystem::path& keyFile, engine::KeyMaterial& key,
                                     engine::KeyFileRead* read)
{
    std::string cp932 = platform::Utf8ToCp932(utf8);
    const engine::KeyMaterialResult result =
        engine::MakeKeyMaterial(method, Cp932Prefix(cp932, kKeyTextBytes), keyFile, key, read);
    // Cleared only now, since the call above reads the key text from it.
    base::ClearSecret(cp932);
    return result;
}

} // namespace tessaro::container
