#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace CoreContract {

// The marketplace image of a token of the catalogue member that declares the lookup (see
// Members::imageLookupMember()): GET <walletMarketplaceApiOrigin>/api/v1/asset/<contract in
// lower case>/<token id>, and the reply's "image_url" when it holds a URL. Everything else
// (no reply, any status, another body) gives the fallback image (walletFallbackImageUrl).
//
// Asynchronous: the request runs on this object's thread and the future finishes there;
// nothing waits. Pending lookups end (cancelled) with the object.
class MarketplaceImageLookup : public QObject
{
    Q_OBJECT
public:
    explicit MarketplaceImageLookup(QObject *parent = nullptr);
    ~MarketplaceImageLookup() override;

    // The image of a token of the declaring member's contract.
    QFuture<QUrl> assetUrl(qint64 tokenId);

    // Answers larger than this are not read; they give the fallback.
    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

    static QUrl fallbackImageUrl();
    // The lookup address for this contract and token; invalid when the API origin setting is not allowed.
    static QUrl requestUrl(const QString &contractAddress, qint64 tokenId);
    // The image URL that a reply body names, or the fallback.
    static QUrl imageUrlFromReply(const QByteArray &body);

    // The longest a lookup waits for its reply (60 s unless changed).
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

private:
    QNetworkAccessManager *m_network;
    int m_timeoutMs = 60'000;
};

} // namespace CoreContract
