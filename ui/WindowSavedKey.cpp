#include "WindowSavedKey.h"

#include "KeyPage.h"
#include "KeyStoreWait.h"
#include "MessageBox.h"

#include "base/SecretText.h"
#include "platform/ProgramKeys.h"

namespace tessaro::ui {

QString KeyTextNotSavedText(const settings::SecretStoreResult& result)
{
    switch (result.reason) {
    case settings::SecretStoreFailure::Refused:
        return kKeyTextSaveCancelledText;
    case settings::SecretStoreFailure::Cancelled:
        return kKeyTextSaveGivenUpText;
    case settings::SecretStoreFailure::NoAnswer:
        return QStringLiteral("鍵(ﾃｷｽﾄ)を保存できませんでした\n(鍵の保存先が応答しません)");
    case settings::SecretStoreFailure::Failed: // also no store on the bus at all
    case settings::SecretStoreFailure::NoStore:
    case settings::SecretStoreFailure::None:
        break;
    }
    return kKeyTextNotSavedText;
}

WindowSavedKey::WindowSavedKey(QWidget& window, KeyPage& key, settings::SavedKeyStore store)
    : m_window(window), m_key(key), m_store(std::move(store))
{
}

std::optional<platform::RegistryError> WindowSavedKey::Load(platform::Registry& registry)
{
    settings::SavedKeyLoad key = m_store.Load(registry, platform::kKeysKey, false);
    m_key.SetKeyFile(QString::fromStdString(key.keyFile));
    if (key.keyTextWithdrawn) {
        // The last close gave up on saving the key text: nothing is saved,
        // and the next close erases or replaces what the store may have
        // taken all the same.
        m_textKnown = true;
    } else if (key.secretStoreNotAsked && !m_key.KeepsKey()) {
        // The key was not kept at the last close: there is nothing to read,
        // and nothing to say about a store that is not there.
        m_textKnown = true;
    } else if (key.secretStoreNotAsked) {
        m_store.Secrets().ReadLater(&m_window,
                                    [this](const settings::SecretStoreResult& result,
                                           std::string& text) { TakeText(result, text); });
    } else if (!key.registryError) {
        TakeText(key.secretStore, key.keyText);
    }
    return key.registryError;
}

void WindowSavedKey::TakeText(const settings::SecretStoreResult& result, std::string& text)
{
    QString keyText = QString::fromStdString(text);
    base::ClearSecret(text);
    const bool typed = m_key.KeyTextTouched();
    if (result.status == settings::SecretStoreStatus::NotFound) {
        m_textKnown = true;
        return;
    }
    if (!result.ok()) {
        // Unknown, so kept: the close erases it only on the user's word.
        MessageBox::Show(&m_window, kKeyTextNotReadText, QStringLiteral("Tessaro"),
                         QMessageBox::Warning, QMessageBox::Ok,
                         QString::fromStdString(settings::SecretStoreFailureText(result)) +
                             QStringLiteral("\n") + kKeyTextKeptText);
        return;
    }
    if (!m_key.KeyTextFits(keyText)) {
        // A text the key field cannot take (longer than 32 bytes, or a
        // character outside code page 932) is not shown, and not erased.
        MessageBox::Show(&m_window, kKeyTextNotReadText, QStringLiteral("Tessaro"),
                         QMessageBox::Warning, QMessageBox::Ok,
                         QStringLiteral("保存されている鍵(ﾃｷｽﾄ)は鍵の欄に入りません "
                                        "(32ﾊﾞｲﾄを超えるか，使えない文字を含みます)．\n") +
                             kKeyTextKeptText);
        base::WipeSecret(keyText);
        return;
    }
    m_textKnown = true;
    if (!typed) {
        // What the user typed meanwhile stays.
        m_key.SetKeyText(keyText);
    }
    base::WipeSecret(keyText);
}

std::optional<platform::RegistryError> WindowSavedKey::Save(platform::Registry& registry)
{
    m_notSaved.reset();
    const bool keep = m_key.KeepsKey();
    std::string keyText = m_key.KeyText().toStdString();
    // The store may prompt for a keyring's password: the window waits for
    // the user's answer there, painting, with a way to give up.
    KeyStoreWait wait(m_window);
    m_store.Secrets().SetWaiter(&wait);
    const settings::SavedKeySave key =
        m_store.Save(registry, platform::kKeysKey, keep, keyText, m_key.KeyFile().toStdString(),
                     m_textKnown || m_key.KeyTextModified());
    m_store.Secrets().SetWaiter(nullptr);
    const bool keyTextToSave = keep && !keyText.empty();
    base::ClearSecret(keyText);
    if (key.outcome == settings::SavedKeySaveOutcome::RegistryFailed) {
        return key.registryError;
    }
    // Only a key text that was to be kept is worth a word; an erasure that
    // found no store leaves nothing behind either way.
    if (key.outcome == settings::SavedKeySaveOutcome::NoSecretStore && keyTextToSave) {
        m_notSaved = key.secretStore;
    }
    return std::nullopt;
}

void WindowSavedKey::TellNotSaved()
{
    if (m_notSaved) {
        MessageBox::Show(&m_window, KeyTextNotSavedText(*m_notSaved), QStringLiteral("Tessaro"),
                         QMessageBox::Warning, QMessageBox::Ok,
                         QString::fromStdString(settings::SecretStoreFailureText(*m_notSaved)));
        m_notSaved.reset();
    }
}

} // namespace tessaro::ui
