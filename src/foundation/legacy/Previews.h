#pragma once

#include "foundation/legacy/Asset.h"

#include <QImage>
#include <QString>
#include <source_location>

namespace Core {

// Ready-made sample records of the legacy bundle's files, for previews. Each is built once,
// on first use; a missing bundle file stops the process (the files belong to the build).
class Previews
{
public:
    Previews() = delete;

    // The bundle's "<name>.mp4" as an asset of kind ("mp4", video), remote and local address alike.
    static Asset_New videoAsset(const QString &name, std::source_location where = std::source_location::current());

    // The bundle's "placeholder.png" as ("png", image); serves Asset and Asset_New alike.
    template<class Record>
    static Record placeholderAsset(std::source_location where = std::source_location::current());

    static const Asset_New &videoSample1();
    static const Asset_New &videoSample2();
    static const Asset_New &videoSample3();
    static const Asset &placeholder();
    static const Asset_New &placeholder_New();
    // The placeholder picture, decoded.
    static const QImage &placeholderNSImage();
    // The same picture in the premultiplied form that Qt Quick textures take.
    static const QImage &placeholderImage();

private:
    static Platform::UrlText resource(const QString &name, const QString &extension, const std::source_location &where);
};

template<class Record>
Record Previews::placeholderAsset(std::source_location where)
{
    const Platform::UrlText url = resource(QStringLiteral("placeholder"), QStringLiteral("png"), where);
    return Record(FileType(QStringLiteral("png"), FileType::Identifier::image), url, url);
}

} // namespace Core
