#include "platform/BuildSettings.h"

#include "platform/UrlText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QProcessEnvironment>
#include <QSet>
#include <QTextStream>

namespace Platform {

namespace {

// The largest settings file read; the real ones are a few hundred bytes.
constexpr qint64 kMaxFileSize = 1024 * 1024;

QString jsonTypeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("a value of another type");
    }
}

// A plain http address of a host other than this computer, which nothing fetches.
bool isPlainHttpToRemoteHost(const QString &value)
{
    const QUrl url(value.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        && !url.host().isEmpty() && !isLoopbackHost(url.host());
}

QString plainHttpProblem(const QString &where)
{
    return QStringLiteral("%1 is a plain http address of another computer; Quillon fetches plain http only "
                          "from this computer (127.0.0.1, ::1, localhost), so that address will not be used.")
        .arg(where);
}

// Merges the JSON object of the file into the values. With `problems`, what is wrong with the
// file or one of its values is added there; the file or the value is then left out.
void mergeJsonFile(const QString &path, QHash<QString, QString> &values, QStringList *problems)
{
    const auto report = [&](const QString &problem) {
        if (problems)
            problems->append(problem);
    };
    const QFileInfo info(path);
    if (info.isDir()) {
        report(QStringLiteral("Ignoring the build-settings file %1: it is a folder.").arg(path));
        return;
    }
    if (!info.exists()) {
        report(QStringLiteral("Ignoring the build-settings file %1: there is no such file.").arg(path));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report(QStringLiteral("Ignoring the build-settings file %1: %2.").arg(path, file.errorString()));
        return;
    }
    const QByteArray text = file.read(kMaxFileSize + 1);
    if (text.size() > kMaxFileSize) {
        report(QStringLiteral("Ignoring the build-settings file %1: it is larger than %2 bytes.")
                   .arg(path)
                   .arg(kMaxFileSize));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        report(QStringLiteral("Ignoring the build-settings file %1: it is not valid JSON (%2 at byte %3).")
                   .arg(path, error.errorString())
                   .arg(error.offset));
        return;
    }
    if (!doc.isObject()) {
        report(QStringLiteral("Ignoring the build-settings file %1: it does not hold a JSON object.").arg(path));
        return;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        QString value;
        if (v.isString())
            value = v.toString();
        else if (v.isDouble())
            value = QString::number(v.toDouble(), 'g', 17);
        else if (v.isBool())
            value = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else {
            report(QStringLiteral("Ignoring the build setting \"%1\" in %2: it is %3, not a text, number or "
                                  "true/false.")
                       .arg(it.key(), path, jsonTypeName(v)));
            continue;
        }
        if (isPlainHttpToRemoteHost(value))
            report(plainHttpProblem(QStringLiteral("The build setting \"%1\" in %2").arg(it.key(), path)));
        values.insert(it.key(), value);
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
        mergeJsonFile(defaults.filePath(name), values, nullptr);

    QString overridePath = qEnvironmentVariable("QUILLON_CONFIG");
    if (overridePath.isEmpty()) {
        const QString candidate = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                  + QStringLiteral("/Quillon/build-settings.json");
        if (QFile::exists(candidate))
            overridePath = candidate;
    }
    QStringList problems;
    if (!overridePath.isEmpty())
        mergeJsonFile(overridePath, values, &problems);

    // Environment variables override single keys; the key need not have a default.
    const QStringList env = QProcessEnvironment::systemEnvironment().keys();
    QHash<QString, QString> byEnvName;
    for (auto it = values.begin(); it != values.end(); ++it)
        byEnvName.insert(environmentName(it.key()), it.key());
    for (const QString &name : env) {
        if (!name.startsWith(QLatin1String("QUILLON_")) || name == QLatin1String("QUILLON_CONFIG"))
            continue;
        const auto known = byEnvName.constFind(name);
        if (known == byEnvName.constEnd())
            continue;
        const QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
        if (isPlainHttpToRemoteHost(value))
            problems.append(plainHttpProblem(QStringLiteral("The environment variable %1").arg(name)));
        values.insert(known.value(), value);
    }

    // Reported at once: the log does not exist yet when the settings are first read.
    for (const QString &problem : std::as_const(problems))
        QTextStream(stderr) << problem << '\n';

    QMutexLocker lock(&m_mutex);
    m_values = std::move(values);
    m_problems = std::move(problems);
}

QStringList BuildSettings::problems() const
{
    QMutexLocker lock(&m_mutex);
    return m_problems;
}

QStringList BuildSettings::overridingEnvironment() const
{
    QSet<QString> names;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            names.insert(environmentName(it.key()));
    }
    QStringList overriding;
    const QStringList environment = QProcessEnvironment::systemEnvironment().keys();
    for (const QString &name : environment) {
        if (names.contains(name))
            overriding.append(name);
    }
    overriding.sort();
    return overriding;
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
