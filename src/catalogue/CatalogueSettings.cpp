/*
 * Reads the catalogue's base addresses from the build settings at each call, normalizes their
 * trailing slash, and turns assembled text into an absolute URL or none.
 */
#include "catalogue/CatalogueSettings.h"

#include "platform/BuildSettings.h"

namespace Contracts::CatalogueSettings {

namespace {

QString withTrailingSlash(const QString &key)
{
    QString base = Platform::BuildSettings::shared().value(key);
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base.append(QLatin1Char('/'));
    return base;
}

} // namespace

QString mediaProxyBase() { return withTrailingSlash(QStringLiteral("catalogueMediaProxyBase")); }
QString generatorBase() { return withTrailingSlash(QStringLiteral("catalogueGeneratorBase")); }
QString assetStoreBase() { return withTrailingSlash(QStringLiteral("catalogueAssetStoreBase")); }
QString mintPageBase() { return withTrailingSlash(QStringLiteral("catalogueMintPageBase")); }

QString ipfsGatewayBase(int gateway)
{
    // Any gateway number other than 2 reads the first gateway's setting.
    QString base = Platform::BuildSettings::shared().value(
        gateway == 2 ? QStringLiteral("catalogueIpfsGatewaySecond") : QStringLiteral("catalogueIpfsGatewayFirst"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

std::optional<QUrl> absoluteUrl(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    // Rejects relative text and URLs with an empty host, such as a scheme followed directly by a
    // path.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace Contracts::CatalogueSettings
