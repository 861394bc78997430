#pragma once

#include "SecretStore.h"

#include "platform/Registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The saved key of the key page: the key file name and the key text, kept
// between runs when "鍵を保存する" is checked at the close.
//
// The key file name is kept in the "\Keys" subkey of the program key, masked:
// its CP932 bytes XORed with a FEAL-64 output-feedback keystream (one byte of
// each encrypted state) from the masking key text and a frozen initial block.
// The key text is a secret and goes to the system secret store only; the
// registry holds "KeyTextLen" 0 and an empty "EditKeyText" in its place. A
// key text that an older version left masked in the registry is moved into
// the secret store when it is first loaded.
namespace tessaro::settings {

// The masking key text when none is configured.
inline constexpr std::string_view kDefaultMaskingKeyText = "_Qorvet^";
// The environment variable that sets the masking key text, read when the
// program starts. Its UTF-8 text is taken in CP932 like every stored text;
// unset or empty, the default holds.
inline constexpr const char* kMaskingKeyVariable = "TESSARO_KEY_MASK";

// The masking key text in effect (CP932 bytes): $TESSARO_KEY_MASK or the
// default.
std::string MaskingKeyTextFromEnvironment();

// Masks `bytes`, or unmasks them: the same call does both. The FEAL-64 key
// is the first 8 bytes of `maskingKeyText`; a shorter text is filled up with
// zero bytes, as a text in an 8-byte buffer would be. The keystream restarts
// at every call, so texts with the same leading bytes mask alike.
std::string MaskSavedKey(std::string_view bytes, std::string_view maskingKeyText);

// Names of the values in "\Keys".
inline constexpr std::string_view kKeyTextLenValue = "KeyTextLen";
inline constexpr std::string_view kKeyTextValue = "EditKeyText";
inline constexpr std::string_view kKeyFileLenValue = "KeyFileLen";
inline constexpr std::string_view kKeyFileValue = "EditKeyFile";
// 1 when the user gave up waiting for the secret store while it was to take
// the key text ("中止"): whatever the store's entry holds then is not the
// user's saved key text. It is erased at the next load that asks the store,
// or by the next save that reaches it.
inline constexpr std::string_view kKeyTextWithdrawnValue = "KeyTextWithdrawn";

// Stored lengths above these are not believed: nothing counts as saved. The
// key field takes 32 bytes; a path is at most 4095.
inline constexpr int32_t kMaxSavedKeyTextBytes = 32;
inline constexpr int32_t kMaxSavedKeyFileBytes = 4095;

struct [[nodiscard]] SavedKeyLoad
{
    std::string keyText; // UTF-8, for EditKeyText; cleared when this goes
    std::string keyFile; // UTF-8, for EditKeyFile
    // A read failure: the load ended at that value (Message() is the text of
    // the application's error report). Fields after it stay empty.
    std::optional<platform::RegistryError> registryError;
    // The secret store's answer for the key text: Unavailable when it could
    // not be asked or did not answer (keyText then stays empty).
    SecretStoreResult secretStore;
    // The secret store was not asked (Load with askSecretStore false, and no
    // older version's key text to move): the caller reads it itself.
    bool secretStoreNotAsked = false;
    // The user gave up on the last save of the key text (see
    // kKeyTextWithdrawnValue): nothing counts as saved, and the store was not
    // read (asked to erase its entry, when the load asked the store).
    bool keyTextWithdrawn = false;
    // An older version's key text was moved into the secret store.
    bool migrated = false;
    // The registry copy of the migrated key text could not be erased.
    std::optional<platform::RegistryError> migrationError;

    SavedKeyLoad() = default;
    SavedKeyLoad(SavedKeyLoad&&) = default;
    SavedKeyLoad& operator=(SavedKeyLoad&&) = default;
    ~SavedKeyLoad();
};

enum class SavedKeySaveOutcome
{
    Done,           // both stores hold what was asked
    RegistryFailed, // a value could not be written: keep the window open
    NoSecretStore,  // the registry part is done, but no secret store took the
                    // key text (or its erasure): tell the user, go on closing
};

struct [[nodiscard]] SavedKeySave
{
    SavedKeySaveOutcome outcome = SavedKeySaveOutcome::Done;
    std::optional<platform::RegistryError> registryError; // with RegistryFailed
    bool erasing = false;                                 // the secret store was asked to erase
    bool secretStoreLeftAlone = false; // the key text was unknown: the store was not asked
    std::string secretStoreDetail;     // with NoSecretStore: the store's text
    SecretStoreResult secretStore;     // the store's answer
};

class SavedKeyStore final
{
public:
    explicit SavedKeyStore(std::string maskingKeyText = MaskingKeyTextFromEnvironment(),
                           SecretStore secretStore = SecretStore());

    // Reads the saved key from the key `keysPath` ("\...\Tessaro\Keys"),
    // opened without creating it, in the order of the values: "KeyTextLen",
    // "EditKeyText", then the secret store, then "KeyFileLen", "EditKeyFile".
    // A stored length that is negative, above its bound, or longer than its
    // data (or without data) counts as nothing saved. Without
    // `askSecretStore` the secret store is left to the caller (its
    // ReadLater), unless an older version's key text has to move into it.
    SavedKeyLoad Load(platform::Registry& registry, std::string_view keysPath,
                      bool askSecretStore = true) const;

    // Writes the saved key into `keysPath` (created when missing) and the
    // secret store, or, when `keep` is false, erases both. `keyText` and
    // `keyFile` are UTF-8. An empty `keyText` with `keep` erases the store's
    // entry only when `keyTextKnown`: a key text that could not be read at
    // the start (the store did not answer, or held a text the key field
    // cannot take) and that the user has not touched is left where it is.
    SavedKeySave Save(platform::Registry& registry, std::string_view keysPath, bool keep,
                      std::string_view keyText, std::string_view keyFile,
                      bool keyTextKnown = true) const;

    const SecretStore& Secrets() const { return m_secretStore; }
    SecretStore& Secrets() { return m_secretStore; }

private:
    std::string m_maskingKeyText;
    SecretStore m_secretStore;
};

} // namespace tessaro::settings
