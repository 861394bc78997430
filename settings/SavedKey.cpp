#include "SavedKey.h"

#include "base/SecretText.h"
#include "engine/Feal.h"
#include "engine/FrozenValues.h"
#include "platform/Cp932.h"

#include <cstdlib>
#include <string.h>
#include <variant>

namespace tessaro::settings {
namespace {

using base::ClearSecret;
using platform::Registry;
using platform::RegistryError;

constexpr int kMaskRounds = 64;

// Nothing is saved under a value: a zero length, or one that is not believed.
struct NothingSaved
{
};

// The bytes saved under the length value `lengthName` and the data value
// `dataName`, still masked; NothingSaved; or the read failure that ends the
// load.
using StoredBytes = std::variant<std::string, NothingSaved, RegistryError>;

StoredBytes ReadStored(const Registry& registry, std::string_view lengthName,
                       std::string_view dataName, int32_t maxBytes)
{
    const auto length = registry.ReadInteger(lengthName);
    if (!length.ok()) {
        return length.error();
    }
    const int32_t n = length.value();
    if (n < 0 || n > maxBytes) {
        return NothingSaved{};
    }
    // The data may not be longer than its length, and must be binary: read
    // into a buffer of exactly that size, as the older version did.
    std::string bytes(size_t(n), '\0');
    const auto read = registry.ReadBinaryData(dataName, bytes.data(), bytes.size());
    if (!read.ok()) {
        ClearSecret(bytes);
        return read.error();
    }
    if (n == 0 || read.value() < size_t(n)) {
        // No data, or less than the length says: bytes never read would enter
        // the text.
        ClearSecret(bytes);
        return NothingSaved{};
    }
    return bytes;
}

// The text of unmasked CP932 bytes, up to the first zero byte, in UTF-8.
std::string UnmaskedText(std::string& masked, std::string_view maskingKeyText)
{
    std::string plain = MaskSavedKey(masked, maskingKeyText);
    ClearSecret(masked);
    plain.resize(strnlen(plain.c_str(), plain.size()));
    std::string text = platform::Cp932ToUtf8(plain);
    ClearSecret(plain);
    return text;
}

// Whether the last save of the key text was given up on. A missing value, or
// one that cannot be read, is not.
bool KeyTextWithdrawn(const Registry& registry)
{
    const auto withdrawn = registry.ReadInteger(kKeyTextWithdrawnValue);
    return withdrawn.ok() && withdrawn.value() != 0;
}

} // namespace

std::string MaskingKeyTextFromEnvironment()
{
    const char* configured = std::getenv(kMaskingKeyVariable);
    if (!configured || !*configured) {
        return std::string(kDefaultMaskingKeyText);
    }
    return platform::Utf8ToCp932(configured);
}

std::string MaskSavedKey(std::string_view bytes, std::string_view maskingKeyText)
{
    uint8_t key[8] = {};
    memcpy(key, maskingKeyText.data(), std::min(maskingKeyText.size(), sizeof key));
    engine::FealKeystream stream(kMaskRounds, key, engine::frozen::kSavedKeyInitialBlock);
    explicit_bzero(key, sizeof key);
    std::string out(bytes);
    stream.Apply(reinterpret_cast<uint8_t*>(out.data()), out.size());
    return out;
}

SavedKeyLoad::~SavedKeyLoad()
{
    ClearSecret(keyText);
}

SavedKeyStore::SavedKeyStore(std::string maskingKeyText, SecretStore secretStore)
    : m_maskingKeyText(std::move(maskingKeyText)), m_secretStore(std::move(secretStore))
{
}

SavedKeyLoad SavedKeyStore::Load(Registry& registry, std::string_view keysPath,
                                 bool askSecretStore) const
{
    SavedKeyLoad load;
    // A missing key is no failure here: every read below then fails, and the
    // first one names "KeyTextLen".
    (void)registry.OpenKey(keysPath, false);

    StoredBytes text = ReadStored(registry, kKeyTextLenValue, kKeyTextValue, kMaxSavedKeyTextBytes);
    if (auto* error = std::get_if<RegistryError>(&text)) {
        load.registryError = std::move(*error);
        return load;
    }
    if (auto* masked = std::get_if<std::string>(&text)) {
        load.keyText = UnmaskedText(*masked, m_maskingKeyText);
    }
    if (!load.keyText.empty()) {
        // An older version's key text: into the secret store, and out of the
        // file once the store holds it. Without a store it stays in the file
        // until the next close, which never writes it back.
        load.secretStore = m_secretStore.Write(load.keyText);
        if (load.secretStore.ok()) {
            load.migrated = true;
            platform::RegistryStatus erased = registry.WriteBinaryData(kKeyTextValue, nullptr, 0);
            if (erased.ok()) {
                erased = registry.WriteInteger(kKeyTextLenValue, 0);
            }
            if (!erased.ok()) {
                load.migrationError = erased.error();
            }
        }
    } else if (KeyTextWithdrawn(registry)) {
        // The store may hold a write the user gave up on: not shown, and
        // erased when the store is asked.
        load.keyTextWithdrawn = true;
        if (askSecretStore) {
            const SecretStoreResult erased = m_secretStore.Erase();
            if (erased.ok() || erased.status == SecretStoreStatus::NotFound) {
                (void)registry.WriteInteger(kKeyTextWithdrawnValue, 0);
            } else {
                load.secretStore = erased;
            }
        }
    } else if (!askSecretStore) {
        load.secretStoreNotAsked = true;
    } else {
        load.secretStore = m_secretStore.Read(load.keyText);
        if (load.secretStore.status == SecretStoreStatus::NotFound) {
            load.secretStore = {};
        }
    }

    StoredBytes file = ReadStored(registry, kKeyFileLenValue, kKeyFileValue, kMaxSavedKeyFileBytes);
    if (auto* error = std::get_if<RegistryError>(&file)) {
        load.registryError = std::move(*error);
        return load;
    }
    if (auto* masked = std::get_if<std::string>(&file)) {
        load.keyFile = UnmaskedText(*masked, m_maskingKeyText);
    }
    return load;
}

SavedKeySave SavedKeyStore::Save(Registry& registry, std::string_view keysPath, bool keep,
                                 std::string_view keyText, std::string_view keyFile,
                                 bool keyTextKnown) const
{
    SavedKeySave result;
    // A key that cannot be opened or created makes the first write fail,
    // naming its value.
    (void)registry.OpenKey(keysPath, true);

    std::string maskedFile;
    if (keep) {
        std::string cp932 = platform::Utf8ToCp932(keyFile);
        maskedFile = MaskSavedKey(cp932, m_maskingKeyText);
        ClearSecret(cp932);
    }
    // The key text never goes to the registry: its place holds zero bytes.
    platform::RegistryStatus written = registry.WriteBinaryData(kKeyTextValue, nullptr, 0);
    if (written.ok()) {
        written = registry.WriteInteger(kKeyTextLenValue, 0);
    }
    if (written.ok()) {
        written = registry.WriteBinaryData(kKeyFileValue, maskedFile.data(), maskedFile.size());
    }
    if (written.ok()) {
        written = registry.WriteInteger(kKeyFileLenValue, int32_t(maskedFile.size()));
    }
    ClearSecret(maskedFile);
    if (!written.ok()) {
        result.outcome = SavedKeySaveOutcome::RegistryFailed;
        result.registryError = written.error();
        return result;
    }

    if (keep && keyText.empty() && !keyTextKnown) {
        // Only the user erases a saved key text: by clearing the key, or by
        // unchecking "鍵を保存する".
        result.secretStoreLeftAlone = true;
        return result;
    }
    result.erasing = !keep || keyText.empty();
    result.secretStore = result.erasing ? m_secretStore.Erase() : m_secretStore.Write(keyText);
    if (result.secretStore.status == SecretStoreStatus::Unavailable) {
        result.outcome = SavedKeySaveOutcome::NoSecretStore;
        result.secretStoreDetail = result.secretStore.detail;
    }
    // Given up on ("中止"), the call may still reach the store after the
    // program has ended: the file says so, and the next load does not take
    // the store's entry for a saved key text. A call the store answered
    // settles it.
    platform::RegistryStatus marked;
    if (result.secretStore.reason == SecretStoreFailure::Cancelled) {
        marked = registry.WriteInteger(kKeyTextWithdrawnValue, 1);
    } else if (result.secretStore.status != SecretStoreStatus::Unavailable &&
               KeyTextWithdrawn(registry)) {
        marked = registry.WriteInteger(kKeyTextWithdrawnValue, 0);
    }
    if (!marked.ok()) {
        result.outcome = SavedKeySaveOutcome::RegistryFailed;
        result.registryError = marked.error();
    }
    return result;
}

} // namespace tessaro::settings
