#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

namespace Platform {

// A URL that keeps the exact text it was made from. QUrl normalises (percent-encoding,
// case of the scheme, trailing dots), but comparisons, prefix tests and the QR code's
// ASCII test must see the original text. Equality and hashing are by text.
class UrlText
{
public:
    UrlText() = default;
    explicit UrlText(QString text) : m_text(std::move(text)) {}

    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

    // The parsed form (strict parsing); invalid when the text is not a URL.
    QUrl toUrl() const { return QUrl(m_text, QUrl::StrictMode); }
    bool isValid() const;

    QString scheme() const { return toUrl().scheme().toLower(); }
    QString host() const { return toUrl().host(); }
    // The last path component of the parsed URL ("" for none).
    QString lastPathComponent() const;
    // The extension of the last path component, without the dot ("" for none).
    QString pathExtension() const;

    bool operator==(const UrlText &other) const { return m_text == other.m_text; }
    bool operator!=(const UrlText &other) const { return m_text != other.m_text; }

private:
    QString m_text;
};

inline size_t qHash(const UrlText &url, size_t seed = 0) { return qHash(url.text(), seed); }

// True for hosts on the loopback interface: localhost, 127.0.0.0/8 and ::1.
bool isLoopbackHost(const QString &host);

// The transport rule for everything fetched from outside data: https anywhere,
// plain http only to a loopback host. Everything else (file:, ftp:, data: ...) is refused.
bool isAllowedRemoteUrl(const QUrl &url);

// Percent-encodes a text as exactly one path segment ("/" and every reserved
// character encoded) or one query value.
QString encodePathSegment(const QString &text);
QString encodeQueryValue(const QString &text);

} // namespace Platform
