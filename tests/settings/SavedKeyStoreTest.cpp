// The saved key store over a registry file and a real secret store: what is
// saved, loaded, erased, moved from an older version's file, and what a
// damaged "\Keys" gives.
#include "SecretStoreSupport.h"

#include "settings/SavedKey.h"

#include "platform/Cp932.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace tessaro::settings;
using tessaro::platform::Registry;
using tessaro::platform::RegistryErrorCode;
using tessaro::test::ReadAll;
using tessaro::test::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kKeys = "\\Software\\HarrowbyWorks\\Tessaro\\Keys";

bool Contains(const std::vector<uint8_t>& haystack, const std::string& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// The bytes of a binary value as the file's text shows them: "hex:4a,5b".
std::string HexListed(const std::string& bytes)
{
    // The result carries no "hex:" prefix, so it can be matched in the middle of a listed value.
    // Bytes 0x4a and 0x5b give "4a,5b".
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that a byte of 0x80 or more gives an index from 0 to 15
    // below, not a negative one.
    for (unsigned char b : bytes) {
        if (!out.empty()) {
            out += ',';
        }
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Gives each test a directory of its own, so its registry file does not exist until the test
// writes it. The secret store lies outside that directory and has to be cleared separately. The
// order of the members matters: `file` is built from `dir`, so `dir` must be declared first.
class SavedKeyStoreFixture : public ::testing::Test
{
protected:
    TempDir dir;
    fs::path file = dir / "registry.reg";
    SavedKeyStore store{std::string(kDefaultMaskingKeyText), tessaro::test::TestSecretStore()};

    // Runs even after a test body stopped at a failed ASSERT, so an entry written there does not
    // reach the next test. The result is dropped because there may be nothing to erase.
    void TearDown() override { (void)store.Secrets().Erase(); }

    // Writes "\Keys" as an older version left it.
    void WriteKeys(std::optional<int32_t> textLen, std::optional<std::string> text,
                   std::optional<int32_t> fileLen, std::optional<std::string> fileData)
    {
        // An argument of nullopt leaves its value out of the file altogether, while "" writes a
        // value of no bytes; the load treats the two differently for some names. A failed ASSERT
        // returns from this helper alone, and the calling test goes on.
        Registry reg(file);
        ASSERT_TRUE(reg.OpenKey(kKeys, true).ok());
        if (textLen) {
            ASSERT_TRUE(reg.WriteInteger("KeyTextLen", *textLen).ok());
        }
        if (text) {
            ASSERT_TRUE(reg.WriteBinaryData("EditKeyText", text->data(), text->size()).ok());
        }
        if (fileLen) {
            ASSERT_TRUE(reg.WriteInteger("KeyFileLen", *fileLen).ok());
        }
        if (fileData) {
            ASSERT_TRUE(
                reg.WriteBinaryData("EditKeyFile", fileData->data(), fileData->size()).ok());
        }
    }

    // A value that is missing or of another type comes back as an empty vector, so a caller's
    // empty() check cannot tell "not there" from "there with no bytes".
    std::vector<uint8_t> KeysValue(const char* name)
    {
        Registry reg(file);
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(reg.OpenKey(kKeys, false).ok());
        return reg.ReadBinary(name).value_or({});
    }

    int32_t KeysInteger(const char* name)
    {
        Registry reg(file);
        EXPECT_TRUE(reg.OpenKey(kKeys, false).ok());
        // The fallback is a number that no test expects, so a missing length fails a comparison
        // with 0 and does not pass for an erased one.
        return reg.ReadInteger(name).value_or(-12345);
    }

    // Opens the file anew, as a later run of the program would. A load can change both stores when
    // it moves an older key text, so two calls in a row may give different results.
    SavedKeyLoad LoadAgain()
    {
        Registry reg(file);
        return store.Load(reg, kKeys);
    }
};

TEST_F(SavedKeyStoreFixture, SavedKeyComesBackAndTheKeyTextStaysOutOfTheRegistry)
{
    TESSARO_NEED_SECRET_STORE();
    const std::string keyText = "秘密のかぎ Tessaro";
    const std::string keyFile = "/home/user/鍵/key.bin";
    {
        // The block ends this Registry before the helpers below open the same file through their
        // own.
        Registry reg(file);
        const SavedKeySave saved = store.Save(reg, kKeys, true, keyText, keyFile);
        ASSERT_EQ(saved.outcome, SavedKeySaveOutcome::Done) << saved.secretStoreDetail;
        EXPECT_FALSE(saved.erasing);
    }
    // The saved length counts CP932 bytes, not UTF-8 bytes: 鍵 takes two bytes here and three in
    // UTF-8, so this path is 21 bytes long and not 22.
    const std::string fileCp932 = tessaro::platform::Utf8ToCp932(keyFile);
    // Zero although a key text was saved: the registry keeps an empty text, and the real one is
    // read back from the secret store further down.
    EXPECT_EQ(KeysInteger("KeyTextLen"), 0);
    EXPECT_TRUE(KeysValue("EditKeyText").empty());
    EXPECT_EQ(KeysInteger("KeyFileLen"), int32_t(fileCp932.size()));
    const std::vector<uint8_t> storedFile = KeysValue("EditKeyFile");
    EXPECT_EQ(std::string(storedFile.begin(), storedFile.end()),
              MaskSavedKey(fileCp932, kDefaultMaskingKeyText));

    // No trace of the key text in the file: plain, in CP932, or masked.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(tessaro::test::ReadAtLeast(file, 1, bytes));
    const std::string textCp932 = tessaro::platform::Utf8ToCp932(keyText);
    // Binary values stand in the file as hex text, so the masked forms are searched for as hex
    // lists. Four bytes are enough, since the mask of a text's start does not depend on what
    // follows. The quote after "Tessaro" matters: the key path holds that word too, but followed
    // by a backslash, and must not count as a trace.
    for (const std::string& trace :
         {keyText, textCp932, std::string("Tessaro\""),
          HexListed(MaskSavedKey(textCp932, kDefaultMaskingKeyText).substr(0, 4)),
          HexListed(MaskSavedKey(keyText, kDefaultMaskingKeyText).substr(0, 4))}) {
        EXPECT_FALSE(Contains(bytes, trace)) << trace;
    }

    const SavedKeyLoad load = LoadAgain();
    EXPECT_FALSE(load.registryError.has_value());
    EXPECT_TRUE(load.secretStore.ok()) << load.secretStore.detail;
    EXPECT_EQ(load.keyText, keyText);
    EXPECT_EQ(load.keyFile, keyFile);
    EXPECT_FALSE(load.migrated);
}

TEST_F(SavedKeyStoreFixture, UncheckedAtCloseErasesBothStores)
{
    TESSARO_NEED_SECRET_STORE();
    {
        Registry reg(file);
        ASSERT_EQ(store.Save(reg, kKeys, true, "abc", "/tmp/0123456").outcome,
                  SavedKeySaveOutcome::Done);
    }
    {
        Registry reg(file);
        // The same texts are passed as before, to show that the flag decides: with false they are
        // not saved, and what was saved earlier goes.
        const SavedKeySave erased = store.Save(reg, kKeys, false, "abc", "/tmp/0123456");
        EXPECT_EQ(erased.outcome, SavedKeySaveOutcome::Done) << erased.secretStoreDetail;
        EXPECT_TRUE(erased.erasing);
    }
    EXPECT_EQ(KeysInteger("KeyTextLen"), 0);
    EXPECT_EQ(KeysInteger("KeyFileLen"), 0);
    EXPECT_TRUE(KeysValue("EditKeyText").empty());
    EXPECT_TRUE(KeysValue("EditKeyFile").empty());
    std::string secret;
    // NotFound, as opposed to Unavailable, shows that the store answered and the entry is really
    // gone.
    EXPECT_EQ(store.Secrets().Read(secret).status, SecretStoreStatus::NotFound);

    // Checked again in a later run, nothing comes back.
    const SavedKeyLoad load = LoadAgain();
    EXPECT_FALSE(load.registryError.has_value());
    // An entry that is not there is an ordinary result for a load, not a failure of the store.
    EXPECT_TRUE(load.secretStore.ok());
    EXPECT_EQ(load.keyText, "");
    EXPECT_EQ(load.keyFile, "");
}

TEST_F(SavedKeyStoreFixture, EmptyKeyTextAndATenByteFileName)
{
    TESSARO_NEED_SECRET_STORE();
    {
        Registry reg(file);
        ASSERT_EQ(store.Save(reg, kKeys, true, "old text", "").outcome, SavedKeySaveOutcome::Done);
    }
    {
        Registry reg(file);
        // An empty key text with saving on is itself something to save: it removes "old text" from
        // the store. The call that passes false as its fifth argument, in a later test, is the
        // exception.
        const SavedKeySave saved = store.Save(reg, kKeys, true, "", "/tmp/k.key");
        EXPECT_EQ(saved.outcome, SavedKeySaveOutcome::Done);
    }
    EXPECT_EQ(KeysInteger("KeyTextLen"), 0);
    EXPECT_EQ(KeysInteger("KeyFileLen"), 10);
    EXPECT_EQ(KeysValue("EditKeyFile").size(), 10u);
    const SavedKeyLoad load = LoadAgain();
    EXPECT_EQ(load.keyText, ""); // the earlier text went from the store
    EXPECT_EQ(load.keyFile, "/tmp/k.key");
}

TEST_F(SavedKeyStoreFixture, OlderVersionsKeyTextMovesIntoTheSecretStore)
{
    TESSARO_NEED_SECRET_STORE();
    // Two double-byte characters and two ASCII bytes: 6 bytes.
    const std::string oldText = tessaro::platform::Utf8ToCp932("鍵鍵ab");
    ASSERT_EQ(oldText.size(), 6u);
    const std::string fileName = tessaro::platform::Utf8ToCp932("/k/鍵.bin");
    // Both lengths are in CP932 bytes, 6 for the text and 9 for the file name, and match their
    // data exactly; otherwise the load would refuse the values or count them as nothing saved.
    WriteKeys(6, MaskSavedKey(oldText, kDefaultMaskingKeyText), int32_t(fileName.size()),
              MaskSavedKey(fileName, kDefaultMaskingKeyText));

    const SavedKeyLoad first = LoadAgain();
    EXPECT_FALSE(first.registryError.has_value());
    EXPECT_TRUE(first.migrated);
    EXPECT_FALSE(first.migrationError.has_value());
    EXPECT_EQ(first.keyText, "鍵鍵ab");
    EXPECT_EQ(first.keyFile, "/k/鍵.bin");
    // Out of the file, into the store.
    EXPECT_EQ(KeysInteger("KeyTextLen"), 0);
    EXPECT_TRUE(KeysValue("EditKeyText").empty());
    // Reads the store directly and not through Load, which would give the same text if it still
    // came from the registry. The entry is UTF-8, although the registry held CP932.
    std::string secret;
    ASSERT_TRUE(store.Secrets().Read(secret).ok());
    EXPECT_EQ(secret, "鍵鍵ab");

    // The length in the registry is 0 by now, so the text comes from the store and there is
    // nothing left to move.
    const SavedKeyLoad second = LoadAgain();
    EXPECT_FALSE(second.migrated);
    EXPECT_EQ(second.keyText, "鍵鍵ab");
    EXPECT_EQ(second.keyFile, "/k/鍵.bin");
}

// The key field takes 32 bytes: a text of exactly that length is a saved
// key text, from the older version's registry copy and from the store alike.
TEST_F(SavedKeyStoreFixture, AKeyTextAsLongAsTheKeyFieldIsRead)
{
    TESSARO_NEED_SECRET_STORE();
    const std::string full(kMaxSavedKeyTextBytes, 'k');
    // The file length of 0 and the empty file data are written so that the load does not end on a
    // missing value. The table further down has the other side of this limit, 33 bytes.
    WriteKeys(kMaxSavedKeyTextBytes, MaskSavedKey(full, kDefaultMaskingKeyText), 0, "");
    const SavedKeyLoad fromRegistry = LoadAgain();
    EXPECT_FALSE(fromRegistry.registryError.has_value());
    EXPECT_TRUE(fromRegistry.migrated);
    EXPECT_EQ(fromRegistry.keyText, full);
    // The first load moved the text, so this one puts the same 32 bytes through the path that
    // reads the store.
    const SavedKeyLoad fromStore = LoadAgain();
    EXPECT_FALSE(fromStore.migrated);
    EXPECT_EQ(fromStore.keyText, full);
}

// A key text that could not be read at the start is not erased by a close
// that has no key text to save; the user's own erasures still erase.
TEST_F(SavedKeyStoreFixture, AnUnknownKeyTextIsErasedOnlyOnTheUsersWord)
{
    TESSARO_NEED_SECRET_STORE();
    ASSERT_TRUE(store.Secrets().Write("saved earlier").ok());
    std::string secret;
    {
        Registry reg(file);
        // The last argument says that the key text is not known. Together with an empty text it
        // makes Save do the registry part and leave the store's entry as it is.
        const SavedKeySave kept = store.Save(reg, kKeys, true, "", "/k", false);
        EXPECT_EQ(kept.outcome, SavedKeySaveOutcome::Done);
        EXPECT_TRUE(kept.secretStoreLeftAlone);
    }
    ASSERT_TRUE(store.Secrets().Read(secret).ok());
    EXPECT_EQ(secret, "saved earlier");
    {
        Registry reg(file);
        // The key text is still marked as unknown, but saving is now off. That is the user's own
        // choice and outweighs the mark, so the entry is erased.
        EXPECT_EQ(store.Save(reg, kKeys, false, "", "/k", false).outcome,
                  SavedKeySaveOutcome::Done); // saving unticked
    }
    EXPECT_EQ(store.Secrets().Read(secret).status, SecretStoreStatus::NotFound);
}

TEST_F(SavedKeyStoreFixture, UnmaskedTextEndsAtItsFirstZeroByte)
{
    TESSARO_NEED_SECRET_STORE();
    // The explicit sizes are needed, since a string built from the bare literal would stop at the
    // zero byte. The saved lengths, 7 and 4, count the bytes after the zero as well, so they agree
    // with the data and the cut comes after unmasking.
    WriteKeys(7, MaskSavedKey(std::string("abc\0def", 7), kDefaultMaskingKeyText), 4,
              MaskSavedKey(std::string("/a\0b", 4), kDefaultMaskingKeyText));
    const SavedKeyLoad load = LoadAgain();
    EXPECT_EQ(load.keyText, "abc");
    EXPECT_EQ(load.keyFile, "/a");
}

// Lengths and data the program never writes. A length that cannot be
// believed counts as nothing saved; what the older version refused (data
// longer than its length, data of another type, a missing length) ends the
// load with its message.
struct HostileCase
{
    const char* name;
    // In these four fields nullopt means that the value is not written at all.
    std::optional<int32_t> textLen;
    std::optional<std::string> text; // masked bytes
    std::optional<int32_t> fileLen;
    std::optional<std::string> fileData; // masked bytes
    std::string keyText;                 // expected
    std::string keyFile;
    // With nullopt the load has to end without a registry error.
    std::optional<RegistryErrorCode> error;
    std::string errorName;
};

// Uses the masking key of the fixture's store, so a load that accepts the bytes gets `plain` back.
std::string M(const std::string& plain)
{
    return MaskSavedKey(plain, kDefaultMaskingKeyText);
}

// The fixture is a plain Test, so the parameter comes in through WithParamInterface; TestWithParam
// would bring in a second Test base.
class HostileKeys : public SavedKeyStoreFixture, public ::testing::WithParamInterface<HostileCase>
{
};

TEST_P(HostileKeys, AreNothingSavedOrAReadFailure)
{
    TESSARO_NEED_SECRET_STORE();
    // This entry shows how far the load came. If it is returned, the registry's text counted as
    // nothing saved and the store was asked; an empty key text means that the load ended before
    // that.
    ASSERT_TRUE(store.Secrets().Write("from the store").ok());
    const HostileCase& c = GetParam();
    WriteKeys(c.textLen, c.text, c.fileLen, c.fileData);
    const SavedKeyLoad load = LoadAgain();
    EXPECT_EQ(load.keyText, c.keyText);
    EXPECT_EQ(load.keyFile, c.keyFile);
    // A text whose length is not believed must not be moved, as that would overwrite the good
    // entry in the store.
    EXPECT_FALSE(load.migrated);
    // ASSERT, because the lines below dereference the error.
    ASSERT_EQ(load.registryError.has_value(), c.error.has_value())
        << (load.registryError ? load.registryError->Message() : "");
    if (c.error) {
        EXPECT_EQ(load.registryError->code, *c.error);
        EXPECT_EQ(load.registryError->name, c.errorName);
    }
}

// Has to be the same text that the test body writes to the store.
const std::string kStored = "from the store";
// Eight bytes long, which is why the rows with a sound file name give 8 as its length.
const std::string kName = "/tmp/key";

// The text is settled before the file name, so an error in the file values still leaves the stored
// key text in the result, while one in the text values leaves both empty. A length above its data
// counts as nothing saved (9 for 5 bytes), but one below it is WrongType (3 for 8 bytes). A
// negative length is nothing saved too, although its data is longer. In the 33-byte row length and
// data agree, so the limit of 32 alone rules it out.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileKeys,
    ::testing::Values(
        HostileCase{"NegativeTextLength", -5, M("abcde"), 8, M(kName), kStored, kName, std::nullopt,
                    ""},
        HostileCase{"HugeTextLength", 0x7fffffff, M("abcde"), 8, M(kName), kStored, kName,
                    std::nullopt, ""},
        HostileCase{"TextLengthOverTheKeyField", 33, M(std::string(33, 'k')), 8, M(kName), kStored,
                    kName, std::nullopt, ""},
        HostileCase{"TextLengthLongerThanData", 9, M("abcde"), 8, M(kName), kStored, kName,
                    std::nullopt, ""},
        HostileCase{"TextLengthWithoutData", 5, std::nullopt, 8, M(kName), kStored, kName,
                    std::nullopt, ""},
        HostileCase{"NegativeFileLength", 0, "", -1, M(kName), kStored, "", std::nullopt, ""},
        HostileCase{"HugeFileLength", 0, "", 1 << 30, M(kName), kStored, "", std::nullopt, ""},
        HostileCase{"FileLengthLongerThanData", 0, "", 20, M(kName), kStored, "", std::nullopt, ""},
        HostileCase{"FileLengthWithoutData", 0, "", 8, std::nullopt, kStored, "", std::nullopt, ""},
        HostileCase{"DataLongerThanItsLength", 0, "", 3, M(kName), kStored, "",
                    RegistryErrorCode::WrongType, "EditKeyFile"},
        HostileCase{"TextDataWithZeroLength", 0, M("abc"), 8, M(kName), "", "",
                    RegistryErrorCode::WrongType, "EditKeyText"},
        HostileCase{"MissingTextLength", std::nullopt, std::nullopt, 8, M(kName), "", "",
                    RegistryErrorCode::MissingValue, "KeyTextLen"},
        HostileCase{"MissingFileLength", 0, "", std::nullopt, M(kName), kStored, "",
                    RegistryErrorCode::MissingValue, "KeyFileLen"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SavedKeyStoreFixture, ValuesOfAnotherTypeAreReadFailures)
{
    TESSARO_NEED_SECRET_STORE();
    {
        Registry reg(file);
        ASSERT_TRUE(reg.OpenKey(kKeys, true).ok());
        // One value is enough here: the load reads this length first and ends on its type.
        ASSERT_TRUE(reg.WriteString("KeyTextLen", "4").ok());
    }
    SavedKeyLoad load = LoadAgain();
    ASSERT_TRUE(load.registryError.has_value());
    EXPECT_EQ(load.registryError->Message(), "'KeyTextLen' のﾃﾞｰﾀ型が不正です.");
    {
        Registry reg(file);
        ASSERT_TRUE(reg.OpenKey(kKeys, true).ok());
        // Replaces the string from the first part, so that the load gets past this value.
        // EditKeyText stays missing, which is no error when its length is 0.
        ASSERT_TRUE(reg.WriteInteger("KeyTextLen", 0).ok());
        // The length fits the four characters of "abcd", which leaves the type as the one thing
        // wrong.
        ASSERT_TRUE(reg.WriteInteger("KeyFileLen", 4).ok());
        ASSERT_TRUE(reg.WriteString("EditKeyFile", "abcd").ok());
    }
    load = LoadAgain();
    ASSERT_TRUE(load.registryError.has_value());
    EXPECT_EQ(load.registryError->Message(), "'EditKeyFile' のﾃﾞｰﾀ型が不正です.");
}

TEST_F(SavedKeyStoreFixture, MissingKeysSubkeyIsAReadFailureAtTheFirstValue)
{
    // Nothing has been written, so there is no file yet. The load reports the first value it asks
    // for as missing, with another message than for a wrong type, and does not get as far as
    // needing a secret store.
    const SavedKeyLoad load = LoadAgain();
    ASSERT_TRUE(load.registryError.has_value());
    EXPECT_EQ(load.registryError->Message(), "'KeyTextLen' の取得に失敗しました.");
    EXPECT_EQ(load.keyText, "");
    EXPECT_EQ(load.keyFile, "");
}

TEST_F(SavedKeyStoreFixture, RegistryWriteFailureIsReportedBeforeTheSecretStore)
{
    TESSARO_NEED_SECRET_STORE();
    ASSERT_TRUE(store.Secrets().Write("kept").ok());
    // A directory where the registry file should be: nothing can be written.
    fs::create_directories(file);
    Registry reg(file);
    // Save writes the registry first and stops at the first value that fails, here EditKeyText.
    // The store therefore keeps its old entry, and the two do not end up from different saves.
    const SavedKeySave saved = store.Save(reg, kKeys, true, "new text", "/k");
    EXPECT_EQ(saved.outcome, SavedKeySaveOutcome::RegistryFailed);
    ASSERT_TRUE(saved.registryError.has_value());
    EXPECT_EQ(saved.registryError->code, RegistryErrorCode::WriteFailed);
    EXPECT_EQ(saved.registryError->name, "EditKeyText");
    std::string secret;
    ASSERT_TRUE(store.Secrets().Read(secret).ok());
    EXPECT_EQ(secret, "kept");
}

TEST_F(SavedKeyStoreFixture, OtherMaskingKeyGivesOtherBytesWithoutAFailure)
{
    TESSARO_NEED_SECRET_STORE();
    {
        Registry reg(file);
        ASSERT_EQ(store.Save(reg, kKeys, true, "", "/home/user/key.bin").outcome,
                  SavedKeySaveOutcome::Done);
    }
    // Shares the secret store with the fixture and differs in the masking key alone.
    const SavedKeyStore other("another", tessaro::test::TestSecretStore());
    Registry reg(file);
    const SavedKeyLoad load = other.Load(reg, kKeys);
    // The mask carries no check of its own: another key unmasks to other bytes of the same length,
    // and the length still fits. A changed masking key therefore shows up as a wrong file name,
    // not as an error.
    EXPECT_FALSE(load.registryError.has_value());
    EXPECT_NE(load.keyFile, "/home/user/key.bin");
}

} // namespace
