#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace Core {

// The older module's resource bundle, the folder "Core_Core.bundle": the store's data model,
// the placeholder picture and the preview videos. It is looked for, in this order, in the
// application's resource folder (<application folder>/../share/quillon), among the resources
// compiled into the module (:/quillon/foundation/resources) and in the application's own
// folder; the first found serves for the rest of the process.
class Bundle
{
public:
    // The module's bundle; stops the process with "unable to find bundle named Core_Core"
    // when there is none. Always the same object.
    static const Bundle &module();

    // The first of the folders that holds a bundle folder of that name.
    static std::optional<Bundle> find(const QStringList &candidateFolders, const QString &bundleName);
    static QStringList candidateFolders();

    // The bundle's folder (":/..." for compiled-in resources).
    const QString &path() const { return m_path; }

    // The address of "<name>.<extension>" in the bundle (qrc: for compiled-in resources,
    // file: otherwise), none when it is missing.
    std::optional<QUrl> urlForResource(const QString &name, const QString &extension) const;

    // A path that Qt's file classes open: ":/..." for a qrc: address, the local path of a file: one.
    static QString filePath(const QUrl &url);

private:
    explicit Bundle(QString path) : m_path(std::move(path)) {}
    QString m_path;
};

} // namespace Core
