// The key text an older version left masked in the settings file, loaded
// without a secret store: it stays in the file (it is erased from there only
// once a store holds it), and no block of memory freed during the load and
// the end of its result still holds the unmasked bytes. This binary replaces
// free() (every operator delete ends there) to search every block as it is
// freed, so it has no application object: the store is then not there.
#include "settings/SavedKey.h"

#include "platform/Cp932.h"
#include "platform/Registry.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <malloc.h>

using namespace tessaro::settings;
using tessaro::platform::Registry;
using tessaro::test::TempDir;

namespace {

// What is looked for, and how often it was found in a freed block.
constexpr int kNeedles = 2;
char g_needles[kNeedles][64];
size_t g_needleLengths[kNeedles] = {};
std::atomic<bool> g_armed{false};
std::atomic<int> g_found{0};

using FreeFn = void (*)(void*);
[[maybe_unused]] FreeFn g_realFree = nullptr;

[[maybe_unused]] void SearchFreedBlock(void* block)
{
    if (block == nullptr || !g_armed.load()) {
        return;
    }
    const size_t size = ::malloc_usable_size(block);
    for (int i = 0; i < kNeedles; ++i) {
        if (g_needleLengths[i] > 0 &&
            ::memmem(block, size, g_needles[i], g_needleLengths[i]) != nullptr) {
            ++g_found;
        }
    }
}

// Searches every block freed while it lives for each of `needles`.
class FreedMemoryWatch
{
public:
    explicit FreedMemoryWatch(std::initializer_list<std::string_view> needles)
    {
        int i = 0;
        for (std::string_view needle : needles) {
            std::memcpy(g_needles[i], needle.data(), needle.size());
            g_needleLengths[i] = needle.size();
            ++i;
        }
        g_found = 0;
        g_armed = true;
    }
    ~FreedMemoryWatch()
    {
        g_armed = false;
        for (auto& length : g_needleLengths) {
            length = 0;
        }
    }
    int found() const { return g_found.load(); }
};

} // namespace

// AddressSanitizer brings its own free(): there this binary only skips.
#if !defined(__SANITIZE_ADDRESS__)
extern "C" void free(void* block)
{
    if (g_realFree == nullptr) {
        // Looked up once; dlsym itself may free a block meanwhile, which is
        // then left alone.
        static std::atomic<bool> looking{false};
        if (looking.exchange(true)) {
            return;
        }
        g_realFree = reinterpret_cast<FreeFn>(::dlsym(RTLD_NEXT, "free"));
    }
    SearchFreedBlock(block);
    g_realFree(block);
}
#endif

namespace {

const std::string kKeys = "\\Software\\HarrowbyWorks\\Tessaro\\Keys";

struct OldKeyCase
{
    const char* name;
    const char* utf8; // the key text, longer than a string keeps in itself
};

class OldKeyText : public ::testing::TestWithParam<OldKeyCase>
{
};

void PrintTo(const OldKeyCase& c, std::ostream* os)
{
    *os << c.name;
}

TEST_P(OldKeyText, StaysInTheFileWithoutAStoreAndLeavesNoCopyInFreedMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer owns free()";
#endif
    const OldKeyCase& c = GetParam();
    TempDir dir;
    const auto file = dir / "registry.reg";
    const std::string cp932 = tessaro::platform::Utf8ToCp932(c.utf8);
    const std::string masked = MaskSavedKey(cp932, kDefaultMaskingKeyText);
    {
        Registry reg(file);
        ASSERT_TRUE(reg.OpenKey(kKeys, true).ok());
        ASSERT_TRUE(reg.WriteInteger(kKeyTextLenValue, int32_t(cp932.size())).ok());
        ASSERT_TRUE(reg.WriteBinaryData(kKeyTextValue, masked.data(), masked.size()).ok());
        ASSERT_TRUE(reg.WriteInteger(kKeyFileLenValue, 0).ok());
    }
    const SavedKeyStore store(
        std::string(kDefaultMaskingKeyText),
        SecretStore(QStringLiteral("Tessaro test"), QStringLiteral("SavedKeyCopies")));
    int found = 0;
    {
        const FreedMemoryWatch watch({c.utf8, cp932});
        {
            Registry reg(file);
            const SavedKeyLoad load = store.Load(reg, kKeys);
            EXPECT_EQ(load.keyText, c.utf8);
            EXPECT_FALSE(load.migrated);
            EXPECT_EQ(load.secretStore.status, SecretStoreStatus::Unavailable);
        }
        found = watch.found();
    }
    EXPECT_EQ(found, 0) << "freed blocks still held the key text";

    // Right after the load the file holds the older version's key text
    // still: no store took it.
    Registry reg(file);
    ASSERT_TRUE(reg.OpenKey(kKeys, false).ok());
    const auto length = reg.ReadInteger(kKeyTextLenValue);
    ASSERT_TRUE(length.ok());
    EXPECT_EQ(length.value(), int32_t(cp932.size()));
    const auto data = reg.ReadBinary(kKeyTextValue);
    ASSERT_TRUE(data.ok());
    EXPECT_TRUE(std::string(data.value().begin(), data.value().end()) == masked);
}

const OldKeyCase kOldKeys[] = {
    {"Ascii", "an older key text, 32 bytes long"},
    {"DoubleByte", "古い版の鍵テキストkey"},
};

INSTANTIATE_TEST_SUITE_P(Loads, OldKeyText, ::testing::ValuesIn(kOldKeys),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
