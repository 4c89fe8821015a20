#pragma once

// A certificate authority made for a test, and a certificate for 127.0.0.1 that it signed, so
// that a TLS server on this computer is trusted only by clients that trust the authority.
// Made with the openssl program into a temporary folder of its own.

#include <QFile>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace QuillonTest {

class TestAuthority
{
public:
    // Makes the authority, then the server's key and the certificate the authority signed for
    // it (EC keys on prime256v1, valid for two days). A failure fails the test: call it through
    // ASSERT_NO_FATAL_FAILURE.
    void create()
    {
        ASSERT_TRUE(m_dir.isValid());
        QFile extensions(m_dir.filePath(QStringLiteral("server.ext")));
        ASSERT_TRUE(extensions.open(QIODevice::WriteOnly));
        extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        extensions.close();
        ASSERT_NO_FATAL_FAILURE(
            openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Quillon Test Authority", "-addext",
                     "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"}));
        ASSERT_NO_FATAL_FAILURE(openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                         "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}));
        ASSERT_NO_FATAL_FAILURE(openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                                         "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile",
                                         "server.ext"}));
    }

    // The authority's certificate (PEM), for a client to trust.
    QString authorityPath() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QList<QSslCertificate> authorityCertificates() const { return QSslCertificate::fromPath(authorityPath()); }
    // The server's certificate and its private key (PEM).
    QString certificatePath() const { return m_dir.filePath(QStringLiteral("server.pem")); }
    QString keyPath() const { return m_dir.filePath(QStringLiteral("server.key")); }
    // TLS settings for a server on 127.0.0.1: the certificate that the authority signed, and
    // its key.
    QSslConfiguration serverConfiguration() const
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate::fromPath(certificatePath()).value(0));
        QFile key(keyPath());
        if (key.open(QIODevice::ReadOnly))
            configuration.setPrivateKey(QSslKey(&key, QSsl::Ec));
        return configuration;
    }

private:
    void openssl(const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.start(QStringLiteral("openssl"), arguments);
        ASSERT_TRUE(process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0)
            << "openssl " << arguments.join(u' ').toStdString() << ": " << process.readAllStandardError().toStdString();
    }

    QTemporaryDir m_dir;
};

} // namespace QuillonTest
