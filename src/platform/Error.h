#pragma once

#include <QException>
#include <QString>

namespace Platform {

// Base of the errors that the subsystems throw. Derived from QException so that an error
// thrown inside a QtConcurrent task reaches the QFuture's consumer with its type intact
// (each subclass overrides clone() and raise() through QUILLON_ERROR_BOILERPLATE).
class Error : public QException
{
public:
    explicit Error(QString message = {}) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    void raise() const override { throw *this; }
    Error *clone() const override { return new Error(*this); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace Platform

// Inside a class derived (directly or not) from Platform::Error.
#define QUILLON_ERROR_BOILERPLATE(Type)                      \
    void raise() const override { throw *this; }             \
    Type *clone() const override { return new Type(*this); }
