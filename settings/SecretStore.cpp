#include "SecretStore.h"

#include "base/SecretText.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>
#include <string.h>

namespace tessaro::settings {
namespace {

// What a finished job left behind. It is shared with the job's finished
// handler, which may outlive the call when the store answers too late.
struct Outcome
{
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    std::string data;
    ~Outcome() { base::ClearSecret(data); }
};

// Overwrites the bytes `bytes` shares with the job that read them: the job
// is done with them, and they would otherwise stay in freed memory.
void ClearShared(QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        explicit_bzero(const_cast<char*>(bytes.constData()), size_t(bytes.size()));
    }
    bytes.clear();
}

SecretStoreResult Unavailable(SecretStoreFailure reason, std::string detail)
{
    return {SecretStoreStatus::Unavailable, std::move(detail), reason};
}

SecretStoreResult NoAnswer(std::chrono::milliseconds timeout)
{
    return Unavailable(SecretStoreFailure::NoAnswer, "the secret store did not answer within " +
                                                         std::to_string(timeout.count()) + " ms");
}

// The result of a finished job.
SecretStoreResult Finished(const Outcome& outcome)
{
    switch (outcome.error) {
    case QKeychain::NoError:
        return {};
    case QKeychain::EntryNotFound:
        return {SecretStoreStatus::NotFound, {}, SecretStoreFailure::None};
    case QKeychain::NoBackendAvailable:
        return Unavailable(SecretStoreFailure::NoStore, outcome.errorText.toStdString());
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return Unavailable(SecretStoreFailure::Refused, outcome.errorText.toStdString());
    default:
        // A prompt of the store that the user dismissed (its Cancel) comes
        // back as a plain error whose text says so: it is the user's refusal.
        if (outcome.errorText.contains(QStringLiteral("cancel"), Qt::CaseInsensitive) ||
            outcome.errorText.contains(QStringLiteral("dismiss"), Qt::CaseInsensitive)) {
            return Unavailable(SecretStoreFailure::Refused, outcome.errorText.toStdString());
        }
        return Unavailable(SecretStoreFailure::Failed, outcome.errorText.toStdString());
    }
}

// Connects `job`'s end to `outcome`, then `then`.
void Follow(QKeychain::Job* job, QObject* context, const std::shared_ptr<Outcome>& outcome,
            bool keepData, std::function<void()> then)
{
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [outcome, keepData, then = std::move(then)](QKeychain::Job* done) {
                         if (outcome->finished) {
                             return;
                         }
                         outcome->finished = true;
                         outcome->error = done->error();
                         outcome->errorText = done->errorString();
                         if (keepData && done->error() == QKeychain::NoError) {
                             if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) {
                                 QByteArray bytes = read->binaryData();
                                 outcome->data.assign(bytes.constData(), size_t(bytes.size()));
                                 ClearShared(bytes);
                             }
                         }
                         then();
                     });
}

// Starts `job` and waits for it: for at most `timeout`, or, with a waiter,
// until it ends or the user gives up. The job deletes itself once it has
// finished, also when that is after the wait: the store's pending reply
// still refers to it, so it must not be deleted before.
SecretStoreResult Run(QKeychain::Job* job, std::chrono::milliseconds timeout,
                      SecretStoreWaiter* waiter, bool keepData, std::string* data,
                      std::function<void()> takeBack = {})
{
    if (!QCoreApplication::instance()) {
        delete job;
        return Unavailable(SecretStoreFailure::NoStore,
                           "no application object for the secret store");
    }
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    Follow(job, &loop, outcome, keepData, [&loop] { loop.quit(); });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    bool cancelled = false;
    if (!waiter) {
        timer.start(timeout);
    }
    job->start();
    if (!outcome->finished) {
        if (waiter) {
            waiter->Begin([&loop, &cancelled] {
                cancelled = true;
                loop.quit();
            });
            loop.exec(QEventLoop::AllEvents);
            waiter->End();
        } else {
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    if (!outcome->finished) {
        // A late answer finds the loop gone: its connection went with it.
        outcome->finished = true;
        if (cancelled && takeBack) {
            // What the store was asked cannot be called back: once it has
            // done it all the same, it is undone (the caller is told no more).
            QObject::connect(job, &QKeychain::Job::finished, job,
                             [takeBack = std::move(takeBack)](QKeychain::Job* done) {
                                 if (done->error() == QKeychain::NoError) {
                                     takeBack();
                                 }
                             });
        }
        return cancelled ? Unavailable(SecretStoreFailure::Cancelled, "the user stopped waiting")
                         : NoAnswer(timeout);
    }
    SecretStoreResult result = Finished(*outcome);
    if (result.ok() && data) {
        *data = outcome->data; // the copy is cleared by the caller
    }
    return result;
}

} // namespace

std::string SecretStoreFailureText(const SecretStoreResult& result)
{
    switch (result.reason) {
    case SecretStoreFailure::None:
        break;
    case SecretStoreFailure::NoStore:
        return "鍵の保存先 (Secret Service: gnome-keyring、KWallet など) が動いていません。";
    case SecretStoreFailure::NoAnswer:
        return "鍵の保存先 (Secret Service) が応答しませんでした。";
    case SecretStoreFailure::Refused:
        return "鍵の保存先 (Secret Service) が拒否しました (ﾊﾟｽﾜｰﾄﾞの入力が取り消された、"
               "またはｷｰﾘﾝｸﾞがﾛｯｸされています)。";
    case SecretStoreFailure::Cancelled:
        return "鍵の保存先の応答を待つのを中止しました。";
    case SecretStoreFailure::Failed:
        return "鍵の保存先 (Secret Service) でｴﾗｰが起きました。";
    }
    return {};
}

SecretStore::SecretStore(QString service, QString account, std::chrono::milliseconds timeout)
    : m_service(std::move(service)), m_account(std::move(account)), m_timeout(timeout)
{
}

SecretStoreResult SecretStore::Write(std::string_view secret) const
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(m_account);
    job->setInsecureFallback(false);
    // The job keeps the bytes until it is deleted, which may be long after
    // this call (a late answer): a handle of our own to the same bytes
    // overwrites them once the job has let go of them, before they are freed.
    auto bytes = std::make_shared<QByteArray>(secret.data(), qsizetype(secret.size()));
    job->setBinaryData(*bytes);
    QObject::connect(job, &QObject::destroyed, [bytes] { ClearShared(*bytes); });
    // Given up on with the waiter, the write must not stay once the store
    // gets to it: the entry is erased again then.
    auto eraseAgain = [service = m_service, account = m_account] {
        auto* erase = new QKeychain::DeletePasswordJob(service);
        erase->setKey(account);
        erase->setInsecureFallback(false);
        erase->setAutoDelete(true);
        erase->start();
    };
    return Run(job, m_timeout, m_waiter, false, nullptr, std::move(eraseAgain));
}

SecretStoreResult SecretStore::Read(std::string& secret) const
{
    base::ClearSecret(secret);
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(m_account);
    job->setInsecureFallback(false);
    return Run(job, m_timeout, nullptr, true, &secret);
}

SecretStoreResult SecretStore::Erase() const
{
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(m_account);
    job->setInsecureFallback(false);
    return Run(job, m_timeout, m_waiter, false, nullptr);
}

} // namespace tessaro::settings

namespace tessaro::settings {

void SecretStore::ReadLater(QObject* context, SecretStoreReadDone done) const
{
    auto outcome = std::make_shared<Outcome>();
    auto finish = [outcome, done = std::move(done), timeout = m_timeout](bool answered) {
        SecretStoreResult result = answered ? Finished(*outcome) : NoAnswer(timeout);
        std::string secret;
        if (result.ok()) {
            secret = outcome->data;
        }
        base::ClearSecret(outcome->data);
        done(result, secret);
        base::ClearSecret(secret);
    };
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(m_account);
    job->setInsecureFallback(false);
    auto shared = std::make_shared<decltype(finish)>(std::move(finish));
    // The answer is handed on from the event loop, so that `done` never runs
    // inside this call (a store that is not on the bus may answer at once).
    Follow(job, context, outcome, true,
           [context, shared] { QTimer::singleShot(0, context, [shared] { (*shared)(true); }); });
    QTimer::singleShot(m_timeout, context, [outcome, shared] {
        if (!outcome->finished) {
            outcome->finished = true;
            (*shared)(false);
        }
    });
    job->start();
}

} // namespace tessaro::settings
