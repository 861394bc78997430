#pragma once

#include <QString>

#include <chrono>
#include <string>
#include <string_view>

// The system secret store (the Secret Service on Linux, through QtKeychain),
// called synchronously: each call runs a local event loop until the store
// answers or the time limit passes, so a dead or hung D-Bus never holds up
// the caller for longer than that. The calls need a QCoreApplication.
namespace tessaro::settings {

inline constexpr std::string_view kSecretService = "Tessaro";
// The one entry the program keeps: the key text of the key page.
inline constexpr std::string_view kSecretAccount = "EditKeyText";
inline constexpr std::chrono::milliseconds kSecretStoreTimeout{5000};

enum class SecretStoreStatus
{
    Ok,          // done; a read found the entry
    NotFound,    // a read or an erase found no entry
    Unavailable, // no store answered, it refused, or it failed: `detail` says how
};

struct [[nodiscard]] SecretStoreResult
{
    SecretStoreStatus status = SecretStoreStatus::Ok;
    std::string detail; // the store's own text, for a detailed message

    bool ok() const { return status == SecretStoreStatus::Ok; }
};

class SecretStore final
{
public:
    explicit SecretStore(QString service = QString::fromUtf8(kSecretService),
                         QString account = QString::fromUtf8(kSecretAccount),
                         std::chrono::milliseconds timeout = kSecretStoreTimeout);

    // Stores `secret` (bytes) under the entry, replacing what was there.
    SecretStoreResult Write(std::string_view secret) const;
    // Reads the entry into `secret` (cleared first; left empty unless Ok).
    SecretStoreResult Read(std::string& secret) const;
    // Removes the entry; NotFound when there was none.
    SecretStoreResult Erase() const;

    const QString& Service() const { return m_service; }
    const QString& Account() const { return m_account; }

private:
    QString m_service;
    QString m_account;
    std::chrono::milliseconds m_timeout;
};

} // namespace tessaro::settings
