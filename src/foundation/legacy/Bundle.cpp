/*
 * Locates the module's resource bundle folder and converts file names inside it into URLs and
 * back. candidateFolders gives the search order, find returns the first folder holding
 * "<name>.bundle" as a directory, and module caches that result for the process. urlForResource
 * yields a qrc: or file: URL, which filePath turns back into a path Qt's file classes open.
 */
#include "foundation/legacy/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace Core {

QStringList Bundle::candidateFolders()
{
    QStringList folders;
    // The application folder needs an application object; without one only the compiled-in
    // resources are searched.
    const QString application = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!application.isEmpty())
        folders.append(QDir::cleanPath(application + QStringLiteral("/../share/quillon")));
    folders.append(QStringLiteral(":/quillon/foundation/resources"));
    if (!application.isEmpty())
        folders.append(application);
    return folders;
}

std::optional<Bundle> Bundle::find(const QStringList &candidateFolders, const QString &bundleName)
{
    for (const QString &folder : candidateFolders) {
        if (folder.isEmpty())
            continue;
        const QString path = QDir(folder).filePath(bundleName + QStringLiteral(".bundle"));
        if (QFileInfo(path).isDir())
            return Bundle(path);
    }
    return std::nullopt;
}

const Bundle &Bundle::module()
{
    // The lambda runs once; qFatal ends the process, so no caller ever sees a missing bundle.
    static const Bundle bundle = [] {
        const std::optional<Bundle> found = find(candidateFolders(), QStringLiteral("Core_Core"));
        if (!found)
            qFatal("unable to find bundle named Core_Core");
        return *found;
    }();
    return bundle;
}

std::optional<QUrl> Bundle::urlForResource(const QString &name, const QString &extension) const
{
    const QString file = extension.isEmpty() ? name : name + QLatin1Char('.') + extension;
    // A slash or a dot entry would reach outside the bundle's own folder, so "a/b" and ".." give
    // none.
    if (file.isEmpty() || file.contains(QLatin1Char('/')) || file == QLatin1String("..") || file == QLatin1String("."))
        return std::nullopt;
    const QString path = QDir(m_path).filePath(file);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    // A compiled-in path such as ":/quillon/x.png" becomes "qrc:/quillon/x.png"; filePath reverses
    // this.
    if (path.startsWith(QLatin1Char(':')))
        return QUrl(QStringLiteral("qrc") + path);
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

QString Bundle::filePath(const QUrl &url)
{
    // For "qrc:/quillon/x.png" the path is "/quillon/x.png", giving ":/quillon/x.png".
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    return url.toLocalFile();
}

} // namespace Core
