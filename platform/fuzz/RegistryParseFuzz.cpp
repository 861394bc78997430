// libFuzzer target: the bytes are a registry file. Besides the sanitizers'
// checks it stops when a text that was read does not come back the same after
// being written and read again, when writing is not stable, when a refusal
// names no line, when a string value reads as anything but UTF-8, or when
// what is written is more than a small multiple of what was read (a deep path
// of long names once came back 250 times larger).
#include "platform/RegistryText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace tessaro::platform;

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "registry text: %s\n", what);
    std::abort();
}

void CheckStrings(const RegistryKey& key)
{
    for (const RegistryValue& value : key.Values()) {
        if (!IsValidUtf8(value.name)) {
            Fail("a value name that is not UTF-8");
        }
        if ((value.type == kRegString || value.type == kRegExpandString) &&
            !IsValidUtf8(DecodeRegistryString(value.data))) {
            Fail("a string that reads as something other than UTF-8");
        }
    }
    for (const RegistryKey* sub : key.SubKeys()) {
        if (!IsValidKeyName(sub->Name())) {
            Fail("an invalid key name was accepted");
        }
        CheckStrings(*sub);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const RegistryParse parse = ParseRegistryText(text);
    if (!parse.ok) {
        if (parse.line == 0 || parse.reason.empty()) {
            Fail("a refusal without its line and reason");
        }
        return 0;
    }
    CheckStrings(parse.root);
    const std::string written = FormatRegistryText(parse.root);
    // Normalising may widen a little: "dword:1" to eight digits, "hex:1" to
    // two digits and a line break every 25 bytes. Never more than that.
    if (written.size() > 4 * size + 64) {
        Fail("what was written is far larger than what was read");
    }
    const RegistryParse again = ParseRegistryText(written);
    if (!again.ok) {
        Fail("what was written cannot be read");
    }
    if (!(again.root == parse.root)) {
        Fail("what was written reads as another registry");
    }
    if (FormatRegistryText(again.root) != written) {
        Fail("writing the same registry twice gives two texts");
    }
    return 0;
}
