#pragma once

#include <QFuture>
#include <QString>
#include <optional>

namespace Authentication {

// Secrets in the desktop's Secret Service (through QtKeychain), one text per key under a
// service name. Never falls back to a plain file. Use from a thread with an event loop
// (the main thread); the futures finish there.
class SecretStore
{
public:
    struct ReadResult
    {
        std::optional<QString> secret; // none: no entry, or the keyring could not be read
        QString error;                 // why it could not be read; empty for "no entry"
    };

    explicit SecretStore(QString service) : m_service(std::move(service)) {}
    // A store whose keyring refuses every request with that reason, as one that cannot be
    // reached or unlocked does (tests).
    static SecretStore refusing(QString service, QString reason);

    const QString &service() const { return m_service; }

    QFuture<ReadResult> read(const QString &key) const;
    // The error text, empty on success.
    QFuture<QString> write(const QString &key, const QString &secret) const;
    // Removing an absent entry succeeds. The error text, empty on success.
    QFuture<QString> remove(const QString &key) const;

private:
    QString m_service;
    QString m_refusal; // empty: the keyring is asked
};

} // namespace Authentication
