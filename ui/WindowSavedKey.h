#pragma once

#include "platform/Registry.h"
#include "settings/SavedKey.h"

#include <QString>

#include <optional>
#include <string>

class QWidget;

// The saved key among the settings kept between runs: the key file in the
// registry, the key text in the system secret store (settings/SavedKey.h),
// shown in the key page when it is read and taken from it at the close.
namespace tessaro::ui {

class KeyPage;

// Told when the key text had to be saved but no secret store took it.
inline const QString kKeyTextNotSavedText =
    QStringLiteral("鍵(ﾃｷｽﾄ)を保存できませんでした\n(鍵の保存先が見つかりません)");
// Told when the user gave up waiting for the secret store ("中止" in the wait
// box): the key text is not kept, also if the store takes it later.
inline const QString kKeyTextSaveGivenUpText =
    QStringLiteral("鍵(ﾃｷｽﾄ)は保存していません\n(保存を中止しました)");
// Told when the user cancelled the save at the store's own prompt (a
// keyring's password).
inline const QString kKeyTextSaveCancelledText = QStringLiteral("鍵(ﾃｷｽﾄ)の保存は取り消されました");
// What a close tells when the store did not take the key text, by why.
QString KeyTextNotSavedText(const settings::SecretStoreResult& result);
// Told at start when the saved key text could not be read or not be shown.
inline const QString kKeyTextNotReadText = QStringLiteral("保存した鍵(ﾃｷｽﾄ)を読み込めませんでした");
inline const QString kKeyTextKeptText =
    QStringLiteral("保存されている鍵(ﾃｷｽﾄ)は消さずに残します．鍵(ﾃｷｽﾄ)を入力し直すか，"
                   "「鍵を保存する」を外して終了したときにだけ置き換えます．");

class WindowSavedKey final
{
public:
    WindowSavedKey(QWidget& window, KeyPage& key, settings::SavedKeyStore store);

    void SetStore(settings::SavedKeyStore store) { m_store = std::move(store); }

    // Whether the saved key text has been read (or there is none): until
    // then, an empty key field at the close does not erase it.
    bool TextKnown() const { return m_textKnown; }
    // A load starts: the key text is unknown until it is read.
    void BeginLoad() { m_textKnown = false; }
    // Nothing was saved (the first start): there is no key text to read.
    void NothingSaved() { m_textKnown = true; }

    // Restores the key file, and the key text from the secret store: in the
    // background, so that a store that is slow to answer, or never does,
    // does not hold the window. Returns the registry's failure, if any.
    std::optional<platform::RegistryError> Load(platform::Registry& registry);

    // Saves the key file and, as the key page says, keeps, replaces or
    // erases the key text. Returns the registry's failure, if any.
    std::optional<platform::RegistryError> Save(platform::Registry& registry);
    // Once the save is committed: tells when a key text that was to be kept
    // found no store that took it.
    void TellNotSaved();

private:
    void TakeText(const settings::SecretStoreResult& result, std::string& text);

    QWidget& m_window;
    KeyPage& m_key;
    settings::SavedKeyStore m_store;
    bool m_textKnown = false;
    // Why the key text of the last save was not kept, when it was to be.
    std::optional<settings::SecretStoreResult> m_notSaved;
};

} // namespace tessaro::ui
