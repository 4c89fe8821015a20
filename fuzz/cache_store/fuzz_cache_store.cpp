// The media cache store: records read from their JSON, item names from outside data, file
// names and paths to resolve. The input's NUL-separated parts are a record, a contract
// address, a token id, a file name, a remote address, media bytes and a path.
// Properties: a record never resolves to a file outside the cache folder; a saved item reads
// back equal, its media file holds the saved bytes, and saving writes nothing outside the
// cache folder.
#include "FuzzSupport.h"

#include "media/Asset.h"
#include "media/FileManager.h"
#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

using namespace CoreAsset;

namespace {

struct Store
{
    QString root;   // holds the caches folder and a file beside it
    QString caches; // the caches location given to the store
    FileManager manager;

    Store()
    {
        root = QDir(QString::fromLocal8Bit(qgetenv("HOME"))).filePath(QStringLiteral("cache-store"));
        caches = QDir(root).filePath(QStringLiteral("caches"));
        const QString cachesPath = caches;
        manager.setCachesLocations([cachesPath] { return QStringList{cachesPath}; });
    }

    // An empty cache folder holding one known file, and one file outside it.
    QString reset()
    {
        try {
            manager.clearCache();
        } catch (const Platform::Error &) {
        }
        const QString folder = manager.requireCacheDirectory();
        writeFile(QDir(folder).filePath(QStringLiteral("known.png")), "inside");
        writeFile(QDir(root).filePath(QStringLiteral("outside.png")), "outside");
        return QFileInfo(folder).canonicalFilePath();
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QuillonFuzz::check(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), "a fixture file is written");
    }
};

Store &store()
{
    static Store instance;
    return instance;
}

bool inside(const QString &path, const QString &folder)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && canonical.startsWith(folder + QLatin1Char('/'));
}

void checkRecord(const QByteArray &json, const QString &folder)
{
    std::optional<Asset> asset;
    try {
        asset = Asset::fromJsonBytes(json);
    } catch (const Platform::Error &) {
        return;
    }
    if (const std::optional<QString> file = store().manager.fileUrl(*asset))
        QuillonFuzz::check(inside(*file, folder), "a record resolves only inside the cache folder",
                           asset->localUrl().text() + QStringLiteral(" -> ") + *file);
    QuillonFuzz::check(Asset::fromJsonBytes(asset->toJsonBytes()) == *asset, "a record written again reads back equal");
}

void checkPath(const QString &path, const QString &folder)
{
    const std::optional<QString> file = store().manager.resolvedFileURL(path);
    if (file && !QDir::isAbsolutePath(path))
        QuillonFuzz::check(inside(*file, folder), "a relative path resolves only inside the cache folder",
                           path + QStringLiteral(" -> ") + *file);
}

void checkSave(const QList<QByteArray> &parts, const QString &folder)
{
    const QString contract = QString::fromUtf8(parts.value(1));
    const QString token = QString::fromUtf8(parts.value(2));
    const QByteArray media = parts.value(5);
    // The store is given the address of a decoded item, which is never empty or unreadable
    // (the item readers refuse those); other texts stand for themselves.
    QString remote = QString::fromUtf8(parts.value(4));
    if (remote.isEmpty() || !QUrl(remote, QUrl::TolerantMode).isValid())
        remote = QStringLiteral("https://media.example/item");
    Asset saved;
    try {
        const FileType type = FileType::fromFilename(QString::fromUtf8(parts.value(3)));
        saved = store().manager.saveAsset(contract, token, media, type,
                                          Platform::UrlText(remote));
    } catch (const Platform::Error &) {
        return;
    }
    QuillonFuzz::check(store().manager.cachedAsset(contract, token) == saved, "a saved item reads back equal",
                       contract + QLatin1Char(' ') + token);
    const std::optional<QString> file = store().manager.fileUrl(saved);
    QuillonFuzz::check(file && inside(*file, folder), "a saved item's media lies in the cache folder",
                       saved.localUrl().text());
    QFile mediaFile(*file);
    QuillonFuzz::check(mediaFile.open(QIODevice::ReadOnly) && mediaFile.readAll() == media,
                       "a saved item's media file holds the saved bytes");
    const QStringList beside = QDir(store().root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QuillonFuzz::check(beside == QStringList({QStringLiteral("caches"), QStringLiteral("outside.png")}),
                       "saving writes nothing outside the cache folder", beside.join(QLatin1Char(' ')));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QuillonFuzz::InputScope scope;
    const QList<QByteArray> parts = QuillonFuzz::parts(QuillonFuzz::bytes(data, size), 7);
    const QString folder = store().reset();
    checkRecord(parts.value(0), folder);
    checkPath(QString::fromUtf8(parts.value(6)), folder);
    checkSave(parts, folder);
    return 0;
}
