#pragma once

#include "platform/UrlText.h"

#include <QByteArray>
#include <QMap>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace CorePlaylist {

// How a plain request of the playback subsystem is made: method, body and the default
// header fields. A value; copy it freely, use it from any thread.
class URLRequestConfiguration
{
public:
    enum class Kind { get, getOpenSea, post };

    static URLRequestConfiguration get(const QUrl &url);
    // A GET that also carries the marketplace access key (setting "marketplaceApiKey").
    static URLRequestConfiguration getOpenSea(const QUrl &url);
    static URLRequestConfiguration post(const QUrl &url, std::optional<QByteArray> body = std::nullopt);

    Kind kind() const { return m_kind; }
    const QUrl &url() const { return m_url; }
    const std::optional<QByteArray> &body() const { return m_body; }

    // "Content-Type" and "Accept" "application/json; charset=utf-8", the fixed desktop-browser
    // "User-Agent", and for getOpenSea "X-API-KEY" (left out while the key setting is empty).
    // Computed on each use.
    QMap<QString, QString> headers() const;

    static const QString &userAgent();

private:
    URLRequestConfiguration(Kind kind, QUrl url, std::optional<QByteArray> body)
        : m_kind(kind), m_url(std::move(url)), m_body(std::move(body))
    {
    }

    Kind m_kind;
    QUrl m_url;
    std::optional<QByteArray> m_body;
};

// A request ready to send: the network request (exactly the configuration's header fields,
// a 60 s inactivity timeout, the default cache policy), its method and its body.
struct URLRequest
{
    static constexpr int timeoutMilliseconds = 60'000;

    QNetworkRequest request;
    QByteArray method;
    std::optional<QByteArray> body;

    static URLRequest make(const URLRequestConfiguration &configuration);

    // Sends the request through the given manager (on the manager's thread).
    QNetworkReply *send(QNetworkAccessManager &manager) const;
};

// True when the text begins with the prefix, compared character by character (a prefix
// that ends inside a user-perceived character, such as a letter followed by a combining
// mark, does not match); case-sensitive. An empty prefix matches every text.
bool hasCharacterPrefix(const QString &text, const QString &prefix);

// An "ipfs://" address rewritten to the public gateway ("https://" + setting
// "ipfsGatewayHost" + "/ipfs/", every occurrence of "ipfs://" replaced); any other address,
// or one whose rewrite is no usable URL, comes back unchanged.
Platform::UrlText ipfsGatewayUrl(const Platform::UrlText &url);

// The value of the first query item of that name (case-sensitive), percent-decoded; nothing
// for an invalid URL, a URL without query, an absent item or an item without "=".
std::optional<QString> queryItemValue(const Platform::UrlText &url, const QString &name);

// The URL with its first "w" item set to "2160" and its first "h" item set to "3840", each
// in its old position; absent items are not added, everything else keeps its text. Nothing
// for a text that is no URL.
std::optional<Platform::UrlText> with4KDimensions(const Platform::UrlText &url);

} // namespace CorePlaylist
