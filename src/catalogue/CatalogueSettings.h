#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Base addresses of the outside platforms whose media and pages the catalogue addresses.
// They are settings of the build (config/catalogue.json), read at every call so that a
// changed setting takes effect after BuildSettings::reload().
namespace Contracts::CatalogueSettings {

// Bases that end with "/" (one is added when the setting lacks it).
QString mediaProxyBase();   // catalogueMediaProxyBase
QString generatorBase();    // catalogueGeneratorBase
QString assetStoreBase();   // catalogueAssetStoreBase
QString mintPageBase();     // catalogueMintPageBase: the platform's host and "/mint/"
// An IPFS gateway's scheme and host without a trailing "/" (gateway 1 or 2); the catalogue
// appends "/ipfs".
QString ipfsGatewayBase(int gateway);

// The text as an absolute URL (strict parsing, with a scheme and a host); none otherwise,
// for example when a base setting is empty.
std::optional<QUrl> absoluteUrl(const QString &text);

} // namespace Contracts::CatalogueSettings
