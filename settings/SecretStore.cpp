#include "SecretStore.h"

#include "platform/SecretText.h"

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
    ~Outcome() { platform::ClearSecret(data); }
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

// Starts `job` and waits for it for at most `timeout`. The job deletes
// itself once it has finished, also when that is after the wait: the store's
// pending reply still refers to it, so it must not be deleted before.
SecretStoreResult Run(QKeychain::Job* job, std::chrono::milliseconds timeout, bool keepData,
                      std::string* data)
{
    if (!QCoreApplication::instance()) {
        delete job;
        return {SecretStoreStatus::Unavailable, "no application object for the secret store"};
    }
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, &loop,
                     [outcome, keepData, &loop](QKeychain::Job* done) {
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
                         loop.quit();
                     });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout);
    job->start();
    if (!outcome->finished) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!outcome->finished) {
        return {SecretStoreStatus::Unavailable, "the secret store did not answer within " +
                                                    std::to_string(timeout.count()) + " ms"};
    }
    switch (outcome->error) {
    case QKeychain::NoError:
        if (data) {
            *data = outcome->data; // the copy is cleared by the caller
        }
        return {};
    case QKeychain::EntryNotFound:
        return {SecretStoreStatus::NotFound, {}};
    default:
        return {SecretStoreStatus::Unavailable, outcome->errorText.toStdString()};
    }
}

} // namespace

SecretStore::SecretStore(QString service, QString account, std::chrono::milliseconds timeout)
    : m_service(std::move(service)), m_account(std::move(account)), m_timeout(timeout)
{
}

SecretStoreResult SecretStore::Write(std::string_view secret) const
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(m_account);
    job->setInsecureFallback(false);
    job->setBinaryData(QByteArray(secret.data(), qsizetype(secret.size())));
    return Run(job, m_timeout, false, nullptr);
}

SecretStoreResult SecretStore::Read(std::string& secret) const
{
    platform::ClearSecret(secret);
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(m_account);
    job->setInsecureFallback(false);
    return Run(job, m_timeout, true, &secret);
}

SecretStoreResult SecretStore::Erase() const
{
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(m_account);
    job->setInsecureFallback(false);
    return Run(job, m_timeout, false, nullptr);
}

} // namespace tessaro::settings
