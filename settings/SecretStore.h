#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

// The system secret store (the Secret Service on Linux, through QtKeychain),
// called synchronously: each call runs a local event loop until the store
// answers or the time limit passes, so a dead or hung D-Bus never holds up
// the caller for longer than that (a caller with a waiter waits for the user
// instead). A read can also run in the background. The calls need a
// QCoreApplication.
namespace tessaro::settings {

inline constexpr std::string_view kSecretService = "Tessaro";
// The one entry the program keeps: the key text of the key page.
inline constexpr std::string_view kSecretAccount = "EditKeyText";
inline constexpr std::chrono::milliseconds kSecretStoreTimeout{5000};

enum class SecretStoreStatus
{
    Ok,          // done; a read found the entry
    NotFound,    // a read or an erase found no entry
    Unavailable, // no store answered, it refused, or it failed: `reason` and `detail` say how
};

// Why a call came back Unavailable, for the user's message.
enum class SecretStoreFailure
{
    None,
    NoStore,   // no secret store runs (none on the bus, or no application object)
    NoAnswer,  // the store did not answer within the time limit
    Refused,   // the store, or the user at its prompt, refused
    Cancelled, // the user stopped waiting
    Failed,    // any other failure of the store
};

struct [[nodiscard]] SecretStoreResult
{
    SecretStoreStatus status = SecretStoreStatus::Ok;
    std::string detail; // the store's own text, for a detailed message
    SecretStoreFailure reason = SecretStoreFailure::None;

    bool ok() const { return status == SecretStoreStatus::Ok; }
};

// How a caller keeps its window alive while a call waits for the store: the
// store may put up a prompt of its own (a new keyring's password) and wait for
// the user's answer there, for as long as that takes. With a waiter set, a
// call has no time limit; its local event loop takes user input too, and the
// waiter decides what the window lets through.
class SecretStoreWaiter
{
public:
    virtual ~SecretStoreWaiter() = default;
    // The call has started; `giveUp` ends it as Cancelled at once. The
    // store may still get to the call later: a write it then does is undone
    // (its entry erased), so a write given up on never stays; an erase given
    // up on may still go through.
    virtual void Begin(std::function<void()> giveUp) = 0;
    // The call has ended, answered or not.
    virtual void End() = 0;
};

// What a read started by SecretStore::ReadLater hands over: the result and
// the entry's bytes (empty unless Ok; the callee clears them afterwards).
using SecretStoreReadDone = std::function<void(const SecretStoreResult&, std::string& secret)>;

// Why the store could not be used, in the program's language, for the
// detailed text of a message (the store's own text is English).
std::string SecretStoreFailureText(const SecretStoreResult& result);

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

    // Starts a read and returns at once: `done` runs from the event loop once
    // the store answers or the time limit has passed, never from inside this
    // call, and not at all once `context` is gone.
    void ReadLater(QObject* context, SecretStoreReadDone done) const;

    // Writes and erases from now on wait with `waiter` (not owned; null for
    // none), and without a time limit.
    void SetWaiter(SecretStoreWaiter* waiter) { m_waiter = waiter; }

    const QString& Service() const { return m_service; }
    const QString& Account() const { return m_account; }

private:
    QString m_service;
    QString m_account;
    std::chrono::milliseconds m_timeout;
    SecretStoreWaiter* m_waiter = nullptr;
};

} // namespace tessaro::settings
