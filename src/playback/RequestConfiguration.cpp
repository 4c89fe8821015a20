#include "playback/RequestConfiguration.h"

#include "platform/BuildSettings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace CorePlaylist {

namespace {

// Used for both Content-Type and Accept.
const QString kJson = QStringLiteral("application/json; charset=utf-8");

// The query of a URL text, by position: [begin, end) between the first "?" and the fragment.
struct QueryRange
{
    // A begin of -1 marks "no query"; isValid looks only at begin.
    qsizetype begin = -1;
    qsizetype end = -1;
    bool isValid() const { return begin >= 0; }
};

// Example: "a?x=1#f" has hash 5 and question 1, giving [2, 5) = "x=1"; in "a#?x" the "?" lies past
// the fragment start (2 >= 1), so there is no query.
QueryRange queryRange(const QString &text)
{
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    const qsizetype limit = hash < 0 ? text.size() : hash;
    const qsizetype question = text.indexOf(QLatin1Char('?'));
    if (question < 0 || question >= limit)
        return {};
    return {question + 1, limit};
}

// The name is the text before the first "=", or the whole item when there is none; it is
// percent-decoded so an encoded name compares equal to its plain form.
QString decodedName(const QString &item)
{
    const qsizetype equals = item.indexOf(QLatin1Char('='));
    const QString name = equals < 0 ? item : item.left(equals);
    return QUrl::fromPercentEncoding(name.toUtf8());
}

// Empty text is refused before parsing; strict mode refuses texts that tolerant parsing would
// accept.
bool parsesAsUrl(const QString &text)
{
    return !text.isEmpty() && QUrl(text, QUrl::StrictMode).isValid();
}

} // namespace

URLRequestConfiguration URLRequestConfiguration::get(const QUrl &url)
{
    return {Kind::get, url, std::nullopt};
}

URLRequestConfiguration URLRequestConfiguration::getOpenSea(const QUrl &url)
{
    return {Kind::getOpenSea, url, std::nullopt};
}

URLRequestConfiguration URLRequestConfiguration::post(const QUrl &url, std::optional<QByteArray> body)
{
    return {Kind::post, url, std::move(body)};
}

// A function-local static, built once on first use; C++ makes that initialisation thread-safe.
const QString &URLRequestConfiguration::userAgent()
{
    static const QString agent = QStringLiteral(
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/97.0.4692.71 Safari/537.36");
    return agent;
}

// The key setting is read on each call, so a changed setting applies to the next request; QMap
// hands the fields out in key order.
QMap<QString, QString> URLRequestConfiguration::headers() const
{
    QMap<QString, QString> fields{
        {QStringLiteral("Content-Type"), kJson},
        {QStringLiteral("Accept"), kJson},
        {QStringLiteral("User-Agent"), userAgent()},
    };
    if (m_kind == Kind::getOpenSea) {
        const QString key = Platform::BuildSettings::shared().value(QStringLiteral("marketplaceApiKey"));
        if (!key.isEmpty())
            fields.insert(QStringLiteral("X-API-KEY"), key);
    }
    return fields;
}

URLRequest URLRequest::make(const URLRequestConfiguration &configuration)
{
    URLRequest made;
    made.request = QNetworkRequest(configuration.url());
    // Stated explicitly so the request never prefers a cached answer over the network.
    made.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    // The timeout counts time without transfer progress, not the whole exchange.
    made.request.setTransferTimeout(timeoutMilliseconds);
    const QMap<QString, QString> fields = configuration.headers();
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        made.request.setRawHeader(it.key().toLatin1(), it.value().toUtf8());
    // get and getOpenSea both become GET.
    made.method = configuration.kind() == URLRequestConfiguration::Kind::post ? QByteArrayLiteral("POST")
                                                                             : QByteArrayLiteral("GET");
    if (configuration.kind() == URLRequestConfiguration::Kind::post)
        made.body = configuration.body();
    return made;
}

// A POST made with no body goes out without one.
QNetworkReply *URLRequest::send(QNetworkAccessManager &manager) const
{
    if (body)
        return manager.sendCustomRequest(request, method, *body);
    return manager.sendCustomRequest(request, method);
}

// Example: for text "e" + combining acute + "x" and prefix "e", startsWith succeeds, but position
// 1 lies inside the first grapheme, so the result is false.
bool hasCharacterPrefix(const QString &text, const QString &prefix)
{
    if (prefix.isEmpty())
        return true;
    if (!text.startsWith(prefix, Qt::CaseSensitive))
        return false;
    if (text.size() == prefix.size())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(prefix.size());
    return finder.isAtBoundary();
}

Platform::UrlText ipfsGatewayUrl(const Platform::UrlText &url)
{
    static const QString scheme = QStringLiteral("ipfs://");
    if (!hasCharacterPrefix(url.text(), scheme))
        return url;
    const QString host = Platform::BuildSettings::shared().value(QStringLiteral("ipfsGatewayHost"));
    QString rewritten = url.text();
    // Every occurrence is replaced, not only the leading one.
    rewritten.replace(scheme, QStringLiteral("https://") + host + QStringLiteral("/ipfs/"), Qt::CaseSensitive);
    // With an empty gateway host setting, the rewrite has no host and the original comes back.
    const QUrl parsed(rewritten, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return url;
    return Platform::UrlText(rewritten);
}

std::optional<QString> queryItemValue(const Platform::UrlText &url, const QString &name)
{
    const QString &text = url.text();
    if (!parsesAsUrl(text))
        return std::nullopt;
    const QueryRange range = queryRange(text);
    if (!range.isValid())
        return std::nullopt;
    // split keeps empty parts, so "a&&b" yields an empty item whose name is empty.
    const QStringList items = text.mid(range.begin, range.end - range.begin).split(QLatin1Char('&'));
    for (const QString &item : items) {
        if (decodedName(item) != name)
            continue;
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

std::optional<Platform::UrlText> with4KDimensions(const Platform::UrlText &url)
{
    const QString &text = url.text();
    if (!parsesAsUrl(text))
        return std::nullopt;
    const QueryRange range = queryRange(text);
    // A valid URL without a query comes back unchanged, not as nothing.
    if (!range.isValid())
        return url;
    QStringList items = text.mid(range.begin, range.end - range.begin).split(QLatin1Char('&'));
    const std::pair<QString, QString> replacements[] = {
        {QStringLiteral("w"), QStringLiteral("2160")},
        {QStringLiteral("h"), QStringLiteral("3840")},
    };
    // The inner loop stops at the first match, so a second "w" keeps its value. A matched item is
    // rewritten with the plain name, so an encoded name loses its encoding.
    for (const auto &[name, value] : replacements) {
        for (QString &item : items) {
            if (decodedName(item) == name) {
                item = name + QLatin1Char('=') + value;
                break;
            }
        }
    }
    // The text up to and including "?", the new query, then the fragment from "#" on, if any.
    QString rebuilt = text.left(range.begin) + items.join(QLatin1Char('&')) + text.mid(range.end);
    if (!parsesAsUrl(rebuilt))
        return std::nullopt;
    return Platform::UrlText(std::move(rebuilt));
}

} // namespace CorePlaylist
