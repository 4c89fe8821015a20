/*
 * Reads, writes and deletes one text per key in the desktop keyring under the store's service
 * name, and hands each result back as a QFuture. Each public method first checks the refusal
 * reason set by refusing(); when there is one, it returns a finished future carrying that reason
 * and never touches the keyring. Otherwise it builds a QtKeychain job, and runJob starts a
 * promise, runs the job and, when the job finishes, turns it into the method's result. describe
 * gives the text of a failed job.
 */
#include "pairing/SecretStore.h"

#include <QPromise>
#include <memory>
#include <qt6keychain/keychain.h>

namespace Authentication {

namespace {

// Finishes the promise from the job's result; the job deletes itself afterwards.
template<typename Job, typename T, typename Map>
QFuture<T> runJob(Job *job, Map map)
{
    // Held through a shared_ptr because QPromise cannot be copied, while the connected lambda has
    // to be copyable and must keep the promise alive after this function returns.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    // Auto-deletion frees the job after finished is emitted, so no caller ever owns it; turning
    // the insecure fallback off keeps the keyring the only place a secret is stored.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    // With the job as the context object, the connection ends when the job deletes itself, and the
    // lambda runs on the job's thread.
    QObject::connect(job, &QKeychain::Job::finished, job, [promise, job, map](QKeychain::Job *) {
        // The result is added before finish(), so a caller waiting on the future always finds
        // exactly one result.
        promise->addResult(map(job));
        promise->finish();
    });
    job->start();
    return future;
}

QString describe(const QKeychain::Job *job)
{
    // Falls back to the numeric code when the job gives no text: an empty errorString with error
    // code 3 gives "keyring error 3".
    return job->errorString().isEmpty() ? QStringLiteral("keyring error %1").arg(int(job->error()))
                                        : job->errorString();
}

} // namespace

SecretStore SecretStore::refusing(QString service, QString reason)
{
    SecretStore store(std::move(service));
    // An empty reason is replaced because read, write and remove decide whether to refuse by
    // testing m_refusal for emptiness; an empty reason would make the store use the keyring after
    // all.
    store.m_refusal = reason.isEmpty() ? QStringLiteral("refused") : std::move(reason);
    return store;
}

QFuture<SecretStore::ReadResult> SecretStore::read(const QString &key) const
{
    if (!m_refusal.isEmpty())
        return QtFuture::makeReadyFuture(ReadResult{std::nullopt, m_refusal});
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    return runJob<QKeychain::ReadPasswordJob, ReadResult>(job, [](QKeychain::ReadPasswordJob *done) {
        if (done->error() == QKeychain::NoError)
            return ReadResult{done->textData(), {}};
        // A missing entry gives neither a secret nor an error text, so a caller can tell "no
        // entry" from a keyring failure by whether error is empty.
        if (done->error() == QKeychain::EntryNotFound)
            return ReadResult{std::nullopt, {}};
        return ReadResult{std::nullopt, describe(done)};
    });
}

QFuture<QString> SecretStore::write(const QString &key, const QString &secret) const
{
    if (!m_refusal.isEmpty())
        return QtFuture::makeReadyFuture(m_refusal);
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(secret);
    return runJob<QKeychain::WritePasswordJob, QString>(job, [](QKeychain::WritePasswordJob *done) {
        return done->error() == QKeychain::NoError ? QString() : describe(done);
    });
}

QFuture<QString> SecretStore::remove(const QString &key) const
{
    if (!m_refusal.isEmpty())
        return QtFuture::makeReadyFuture(m_refusal);
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    return runJob<QKeychain::DeletePasswordJob, QString>(job, [](QKeychain::DeletePasswordJob *done) {
        // A missing entry counts as removed, so removing the same key twice succeeds both times.
        const bool removed = done->error() == QKeychain::NoError || done->error() == QKeychain::EntryNotFound;
        return removed ? QString() : describe(done);
    });
}

} // namespace Authentication
