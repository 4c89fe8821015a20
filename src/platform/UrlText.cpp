/*
 * toUrl parses the text anew in strict mode on each call; the free functions decide which URLs a
 * remote fetch may use.
 */
#include "platform/UrlText.h"

#include <QFileInfo>
#include <QHostAddress>

namespace Platform {

bool UrlText::isValid() const
{
    const QUrl url = toUrl();
    return !m_text.isEmpty() && url.isValid();
}

QString UrlText::lastPathComponent() const
{
    const QString path = toUrl().path();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString UrlText::pathExtension() const
{
    const QString last = lastPathComponent();
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 (".profile") or at the end ("a.") gives no extension; "a.tar.gz" gives
    // "gz".
    if (dot <= 0 || dot == last.size() - 1)
        return {};
    return last.mid(dot + 1);
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    // setAddress takes only literal addresses; other names are not loopback, and no lookup is
    // made.
    if (!address.setAddress(host))
        return false;
    return address.isLoopback();
}

bool isAllowedRemoteUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme == QLatin1String("http"))
        return isLoopbackHost(url.host());
    return false;
}

QString encodePathSegment(const QString &text)
{
    // With no exclusions only unreserved characters stay, so "a/b c" becomes "a%2Fb%20c".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString encodeQueryValue(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace Platform
