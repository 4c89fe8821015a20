#pragma once

#include "support/TestAuthority.h"

#include <QByteArray>
#include <QHash>
#include <QSslConfiguration>
#include <QSslServer>
#include <QString>
#include <QUrl>

namespace QuillonTest {

// An https server on 127.0.0.1 with a certificate that a test authority of its own signed, so
// that only clients that trust the authority (trustingConfiguration()) talk to it. Each
// request gets the raw bytes routed for its path (a 404 for any other path), one answer per
// connection; then the server ends the connection with the TLS close notice or, where the
// route says so, without it (the TCP connection ends in order beneath TLS). Lives on the thread
// that made it.
class TlsTestServer
{
public:
    enum class End { closeNotice, noCloseNotice };

    TlsTestServer();

    // Answers requests of the path (without query) with `answer`, written as given.
    void route(const QString &path, const QByteArray &answer, End end = End::closeNotice);
    // "https://127.0.0.1:<port><path>"
    QString url(const QString &path) const;
    QUrl qurl(const QString &path) const { return QUrl(url(path)); }
    int requestCount(const QString &path) const { return m_requests.value(path); }
    // The default TLS settings with the server's authority trusted as well.
    QSslConfiguration trustingConfiguration() const;

    TestAuthority authority;

private:
    struct Route
    {
        QByteArray answer;
        End end = End::closeNotice;
    };
    void answer(QSslSocket *socket, const QByteArray &head);

    QSslServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QString, int> m_requests;
};

} // namespace QuillonTest
