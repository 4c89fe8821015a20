#pragma once

// The media store's cache in tests: a temporary cache folder, and media saved into it.

#include "media/Asset.h"
#include "media/FileManager.h"
#include "platform/UrlText.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace QuillonTest {

// Points the media store's cache at a fresh temporary folder for its lifetime.
class TemporaryMediaCache
{
public:
    TemporaryMediaCache()
    {
        const QString root = m_dir.path();
        CoreAsset::FileManager::defaultManager().setCachesLocations([root] { return QStringList{root}; });
    }
    ~TemporaryMediaCache() { CoreAsset::FileManager::defaultManager().setCachesLocations({}); }

    TemporaryMediaCache(const TemporaryMediaCache &) = delete;
    TemporaryMediaCache &operator=(const TemporaryMediaCache &) = delete;

private:
    QTemporaryDir m_dir;
};

// Saves media into the store's cache as a token's asset, fetched (so its record says) from `remote`.
inline CoreAsset::Asset saveToCache(const QString &contract, const QString &token, const QByteArray &bytes,
                                    const QString &extension, CoreAsset::FileType::Identifier kind,
                                    const QString &remote = QStringLiteral("https://art.example/m"))
{
    return CoreAsset::FileManager::defaultManager().saveAsset(contract, token, bytes, CoreAsset::FileType(extension, kind),
                                                              Platform::UrlText(remote));
}

} // namespace QuillonTest
