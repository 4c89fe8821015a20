#include "platform/BuildSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QProcessEnvironment>
#include <QTextStream>

namespace Platform {

namespace {

void mergeJsonFile(const QString &path, QHash<QString, QString> &values)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        QTextStream(stderr) << "Ignoring build settings file " << path << ": " << error.errorString() << '\n';
        return;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isString())
            values.insert(it.key(), v.toString());
        else if (v.isDouble())
            values.insert(it.key(), QString::number(v.toDouble(), 'g', 17));
        else if (v.isBool())
            values.insert(it.key(), v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    }
}

} // namespace

BuildSettings &BuildSettings::shared()
{
    static BuildSettings instance;
    return instance;
}

BuildSettings::BuildSettings()
{
    reload();
}

QString BuildSettings::environmentName(const QString &key)
{
    QString name = QStringLiteral("QUILLON_");
    for (int i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c.isUpper() && i > 0 && !key.at(i - 1).isUpper())
            name += QLatin1Char('_');
        name += c.toUpper();
    }
    return name;
}

void BuildSettings::reload()
{
    QHash<QString, QString> values;
    const QDir defaults(QStringLiteral(":/quillon/config"));
    const QStringList files = defaults.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : files)
        mergeJsonFile(defaults.filePath(name), values);

    QString overridePath = qEnvironmentVariable("QUILLON_CONFIG");
    if (overridePath.isEmpty()) {
        const QString candidate = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                  + QStringLiteral("/Quillon/build-settings.json");
        if (QFile::exists(candidate))
            overridePath = candidate;
    }
    if (!overridePath.isEmpty())
        mergeJsonFile(overridePath, values);

    // Environment variables override single keys; the key need not have a default.
    const QStringList env = QProcessEnvironment::systemEnvironment().keys();
    QHash<QString, QString> byEnvName;
    for (auto it = values.begin(); it != values.end(); ++it)
        byEnvName.insert(environmentName(it.key()), it.key());
    for (const QString &name : env) {
        if (!name.startsWith(QLatin1String("QUILLON_")) || name == QLatin1String("QUILLON_CONFIG"))
            continue;
        const auto known = byEnvName.constFind(name);
        if (known != byEnvName.constEnd())
            values.insert(known.value(), qEnvironmentVariable(name.toLocal8Bit().constData()));
    }

    QMutexLocker lock(&m_mutex);
    m_values = std::move(values);
}

QString BuildSettings::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

QUrl BuildSettings::url(const QString &key) const
{
    return QUrl(value(key), QUrl::StrictMode);
}

bool BuildSettings::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

} // namespace Platform
