/*
 * Serves canned https answers on 127.0.0.1. The constructor trusts the test authority's
 * certificate, collects each connection's bytes until the request head ends, and hands the head to
 * answer(). answer() counts requests per path, writes the routed bytes or a 404, then ends the
 * connection with or without the TLS close notice.
 */
#include "support/TlsTestServer.h"

#include <QHostAddress>
#include <QSslSocket>
#include <memory>

#include <sys/socket.h>

namespace QuillonTest {

TlsTestServer::TlsTestServer()
{
    authority.create();
    m_server.setSslConfiguration(authority.serverConfiguration());
    QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, &m_server, [this] {
        while (auto *socket = static_cast<QSslSocket *>(m_server.nextPendingConnection())) {
            // Shared by every call of the readyRead handler below, so the head builds up across
            // reads for as long as the socket lives.
            auto head = std::make_shared<QByteArray>();
            QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, head] {
                // After a complete head, further bytes are ignored, so each connection gets one
                // answer.
                if (head->contains("\r\n\r\n"))
                    return; // answered already
                *head += socket->readAll();
                if (head->contains("\r\n\r\n"))
                    answer(socket, *head);
            });
        }
    });
    // The port is left to the system; url() reads it back.
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
}

void TlsTestServer::route(const QString &path, const QByteArray &answer, End end)
{
    m_routes.insert(path, {answer, end});
}

QString TlsTestServer::url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()) + path;
}

QSslConfiguration TlsTestServer::trustingConfiguration() const
{
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificates(authority.authorityCertificates());
    return trusting;
}

void TlsTestServer::answer(QSslSocket *socket, const QByteArray &head)
{
    // "GET <target> HTTP/1.1"
    const QString target = QString::fromLatin1(head.left(head.indexOf("\r\n")).split(' ').value(1));
    // "GET /a?x=1 HTTP/1.1" gives target "/a?x=1" and path "/a".
    const QString path = target.section(QLatin1Char('?'), 0, 0);
    // Counted even when the path has no route and gets the 404.
    ++m_requests[path];
    const Route route =
        m_routes.value(path, {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nNot Found", End::closeNotice});
    socket->write(route.answer);
    if (route.end == End::closeNotice) {
        socket->disconnectFromHost(); // the close notice, then the end of the TCP connection
        return;
    }
    // Everything on its way first, then the TCP connection's end (a FIN) without the notice.
    const auto endBeneathTls = [socket] {
        if (socket->bytesToWrite() > 0 || socket->encryptedBytesToWrite() > 0)
            return;
        ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    };
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, endBeneathTls);
    socket->flush();
    // Called at once as well, since nothing may remain queued and then no encryptedBytesWritten
    // would fire.
    endBeneathTls();
}

} // namespace QuillonTest
