/*
 * Finds the image of a wallet token through a marketplace's asset endpoint and hands it out as a
 * QFuture. assetUrl takes the contract address of the member from Members and builds the request
 * address from the API origin in the build settings. It reads the JSON answer within a size bound.
 * Every failure along the way ends in the fallback image URL from the build settings.
 */
#include "wallet/CoreContract/MarketplaceImageLookup.h"

#include "platform/BoundedReply.h"
#include "platform/BuildSettings.h"
#include "platform/UrlText.h"
#include "wallet/CoreContract/Members.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <memory>

namespace CoreContract {

MarketplaceImageLookup::MarketplaceImageLookup(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
}

MarketplaceImageLookup::~MarketplaceImageLookup() = default;

QUrl MarketplaceImageLookup::fallbackImageUrl()
{
    return QUrl(Platform::BuildSettings::shared().value(QStringLiteral("walletFallbackImageUrl")), QUrl::StrictMode);
}

QUrl MarketplaceImageLookup::requestUrl(const QString &contractAddress, qint64 tokenId)
{
    QString origin = Platform::BuildSettings::shared().value(QStringLiteral("walletMarketplaceApiOrigin")).trimmed();
    // Trailing slashes are dropped, so an origin written with one does not give a double slash
    // before the path.
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    const QUrl url(origin + QStringLiteral("/api/v1/asset/") + Platform::encodePathSegment(contractAddress.toLower())
                       + QLatin1Char('/') + QString::number(tokenId),
                   QUrl::StrictMode);
    // An empty origin, an unparsable address, an address without a host or one the platform does
    // not allow all give an empty URL, which assetUrl treats as no lookup.
    if (origin.isEmpty() || !url.isValid() || url.host().isEmpty() || !Platform::isAllowedRemoteUrl(url))
        return {};
    return url;
}

QUrl MarketplaceImageLookup::imageUrlFromReply(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue image = document.object().value(QLatin1String("image_url"));
    // A body that is not JSON, a JSON array, a missing or empty image_url, or a text that is not a
    // valid URL all fall through to the fallback.
    if (document.isObject() && image.isString() && !image.toString().isEmpty()) {
        const QUrl url(image.toString(), QUrl::StrictMode);
        if (url.isValid())
            return url;
    }
    return fallbackImageUrl();
}

QFuture<QUrl> MarketplaceImageLookup::assetUrl(qint64 tokenId)
{
    auto promise = std::make_shared<QPromise<QUrl>>();
    QFuture<QUrl> future = promise->future();
    promise->start();

    const MemberTypePtr member = Members::imageLookupMember();
    const QUrl url = member ? requestUrl(member->contractAddress, tokenId) : QUrl();
    // Without a member or a usable address, the future is returned already finished, holding the
    // fallback.
    if (!url.isValid()) {
        promise->addResult(fallbackImageUrl());
        promise->finish();
        return future;
    }

    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    request.setRawHeader("Accept", "application/json; charset=utf-8");
    request.setRawHeader("User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                       "Chrome/97.0.4692.71 Safari/537.36");
    request.setTransferTimeout(m_timeoutMs);
    QNetworkReply *reply = m_network->get(request);
    // An answer larger than any asset record is no record: the fallback image stands in.
    Platform::readBounded(reply, kMaxAnswerBytes, this, [reply, promise](Platform::BoundedBody read) {
        reply->deleteLater();
        promise->addResult(imageUrlFromReply(read.body));
        promise->finish();
    });
    return future;
}

} // namespace CoreContract
