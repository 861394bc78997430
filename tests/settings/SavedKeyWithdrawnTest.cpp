// A save of the key text the user gave up on ("中止" while the store did not
// answer) leaves a mark in "\Keys": the next load does not take what the
// store may hold for a saved key text, and erases it; a save the store
// answers removes the mark.
#include "SecretStoreSupport.h"

#include "settings/SavedKey.h"

#include "platform/Registry.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

using namespace tessaro::settings;
using tessaro::platform::Registry;
using tessaro::test::TempDir;

namespace {

const std::string kKeys = "\\Software\\HarrowbyWorks\\Tessaro\\Keys";

class SavedKeyWithdrawn : public ::testing::Test
{
protected:
    TempDir dir;
    std::filesystem::path file = dir / "registry.reg";
    SavedKeyStore store{std::string(kDefaultMaskingKeyText), tessaro::test::TestSecretStore()};

    void TearDown() override { (void)store.Secrets().Erase(); }

    void Mark(int32_t value)
    {
        Registry reg(file);
        ASSERT_TRUE(reg.OpenKey(kKeys, true).ok());
        ASSERT_TRUE(reg.WriteInteger(kKeyTextLenValue, 0).ok());
        ASSERT_TRUE(reg.WriteBinaryData(kKeyTextValue, nullptr, 0).ok());
        ASSERT_TRUE(reg.WriteInteger(kKeyFileLenValue, 0).ok());
        ASSERT_TRUE(reg.WriteBinaryData(kKeyFileValue, nullptr, 0).ok());
        ASSERT_TRUE(reg.WriteInteger(kKeyTextWithdrawnValue, value).ok());
    }

    int32_t MarkInFile()
    {
        Registry reg(file);
        EXPECT_TRUE(reg.OpenKey(kKeys, false).ok());
        return reg.ReadInteger(kKeyTextWithdrawnValue).value_or(-1);
    }
};

TEST_F(SavedKeyWithdrawn, TheStoresEntryIsNotTakenAndIsErasedAtTheNextLoad)
{
    TESSARO_NEED_SECRET_STORE();
    Mark(1);
    // The write given up on reached the store after all.
    ASSERT_TRUE(store.Secrets().Write("given up").ok());
    {
        Registry reg(file);
        const SavedKeyLoad load = store.Load(reg, kKeys);
        EXPECT_TRUE(load.keyTextWithdrawn);
        EXPECT_TRUE(load.keyText.empty());
        EXPECT_TRUE(load.secretStore.ok()) << load.secretStore.detail;
    }
    std::string left;
    EXPECT_EQ(store.Secrets().Read(left).status, SecretStoreStatus::NotFound) << left;
    EXPECT_EQ(MarkInFile(), 0);
    // Settled: the next load reads the store as ever.
    ASSERT_TRUE(store.Secrets().Write("saved later").ok());
    Registry reg(file);
    const SavedKeyLoad load = store.Load(reg, kKeys);
    EXPECT_FALSE(load.keyTextWithdrawn);
    EXPECT_EQ(load.keyText, "saved later");
}

TEST_F(SavedKeyWithdrawn, ASaveTheStoreAnswersRemovesTheMark)
{
    TESSARO_NEED_SECRET_STORE();
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        Mark(1);
        {
            Registry reg(file);
            const SavedKeySave saved = store.Save(reg, kKeys, keep, "new text", "");
            EXPECT_EQ(saved.outcome, SavedKeySaveOutcome::Done) << saved.secretStoreDetail;
        }
        EXPECT_EQ(MarkInFile(), 0);
        Registry reg(file);
        const SavedKeyLoad load = store.Load(reg, kKeys);
        EXPECT_EQ(load.keyText, keep ? "new text" : "");
    }
}

} // namespace
