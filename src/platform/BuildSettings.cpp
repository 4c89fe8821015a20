/*
 * Builds one shared table of build settings, all kept as text, from three layers, each overriding
 * the one before: the compiled default JSON files in the resource folder, one override file, and
 * environment variables named after each declared key. Every declared key has a Kind. Values from
 * the override file and from the environment are checked against that kind; a bad one is left out
 * and described as a problem, and the problems are written to stderr and kept. reload builds
 * everything without the lock and then swaps in the values and problems under m_mutex, so value,
 * contains and problems can be called while it runs. JSON numbers and true/false become text
 * before they are stored.
 */
#include "platform/BuildSettings.h"

#include "platform/LogQuote.h"
#include "platform/UrlText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStandardPaths>
#include <QProcessEnvironment>
#include <QSet>
#include <QTextStream>

#include <cmath>

namespace Platform {

namespace {

using Kind = BuildSettings::Kind;

// Every setting of the build and the kind of its value. A setting is declared here, with its
// kind, and given its compiled default in config/<subsystem>.json; a key of an override
// file or a QUILLON_<KEY> variable that is not declared here is no setting.
const QHash<QString, Kind> &declaredKinds()
{
    // A function-local static, built once on the first call and then reused by kindOf, keys and
    // mergeJsonFile.
    static const QHash<QString, Kind> kinds = {
        // catalogue.json
        {QStringLiteral("catalogueIpfsGatewayFirst"), Kind::address},
        {QStringLiteral("catalogueIpfsGatewaySecond"), Kind::address},
        {QStringLiteral("catalogueMediaProxyBase"), Kind::address},
        {QStringLiteral("catalogueGeneratorBase"), Kind::address},
        {QStringLiteral("catalogueAssetStoreBase"), Kind::address},
        {QStringLiteral("catalogueMintPageBase"), Kind::address},
        // foundation.json
        {QStringLiteral("remoteLogBase"), Kind::address},
        {QStringLiteral("legacyMediaServerBase"), Kind::address},
        {QStringLiteral("legacyMediaServerBase2"), Kind::address},
        {QStringLiteral("legacyMediaServerBase3"), Kind::address},
        // media.json
        {QStringLiteral("graphics"), Kind::graphicsPath},
        // pairing.json
        {QStringLiteral("displayResolveBase"), Kind::address},
        {QStringLiteral("pairingRequestKey"), Kind::text},
        {QStringLiteral("walletAddressKey"), Kind::text},
        {QStringLiteral("previewAuthenticationSample"), Kind::text},
        // playback.json
        {QStringLiteral("orvaneApiBase"), Kind::address},
        {QStringLiteral("mediaDownloadLimitBytes"), Kind::byteCount},
        {QStringLiteral("mediaFreeSpaceMarginBytes"), Kind::byteCount},
        // requests.json
        {QStringLiteral("marketplaceApiKey"), Kind::text},
        {QStringLiteral("ipfsGatewayHost"), Kind::text},
        // shell.json
        {QStringLiteral("orvaneWebDomain"), Kind::text},
        {QStringLiteral("orvaneHelpUrl"), Kind::address},
        {QStringLiteral("sbscreenConnectionId"), Kind::text},
        {QStringLiteral("sbscreenCreatedBy"), Kind::text},
        {QStringLiteral("sbscreenName"), Kind::text},
        {QStringLiteral("sbscreenPhrase"), Kind::text},
        // socketio.json
        {QStringLiteral("liveCommandSocketUrl"), Kind::socketAddress},
        // update.json
        {QStringLiteral("updateFeedUrl"), Kind::address},
        // wallet.json
        {QStringLiteral("walletIpfsGatewayOrigin"), Kind::address},
        {QStringLiteral("walletMediaProxyOrigin"), Kind::address},
        {QStringLiteral("walletMarketplaceApiOrigin"), Kind::address},
        {QStringLiteral("walletFallbackImageUrl"), Kind::address},
        {QStringLiteral("walletHoldingsBase"), Kind::address},
        {QStringLiteral("walletHoldingsTestBase"), Kind::address},
    };
    return kinds;
}

QString kindName(Kind kind)
{
    // Phrases that complete problem messages of the form "… is not <kind>" and "not <kind>".
    switch (kind) {
    case Kind::text:
        return QStringLiteral("a text");
    case Kind::byteCount:
        return QStringLiteral("a whole number of bytes (0 or more)");
    case Kind::graphicsPath:
        return QStringLiteral("auto, opengl or software");
    case Kind::address:
        return QStringLiteral("an absolute http or https address");
    case Kind::socketAddress:
        return QStringLiteral("an absolute http, https, ws or wss address");
    }
    return {};
}

// Outside text as it is shown in a problem: quoted, at most 100 characters, control
// characters written as \uXXXX.
QString quoted(const QString &text)
{
    QString shown;
    for (const QChar c : text.left(100)) {
        // Covers the C0 controls, DEL and the C1 controls.
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            shown += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return QLatin1Char('"') + shown + (text.size() > 100 ? QStringLiteral("…\"") : QStringLiteral("\""));
}

// Why a text is not a value of the kind; empty when it is.
QString textFault(Kind kind, const QString &text)
{
    // The trimmed text is used for graphics paths and addresses; byteCount receives the raw text
    // because it trims for itself, and a plain text is accepted as it is.
    const QString trimmed = text.trimmed();
    switch (kind) {
    case Kind::text:
        return {};
    case Kind::byteCount:
        return BuildSettings::byteCount(text) ? QString() : quoted(text) + QStringLiteral(" is not ") + kindName(kind);
    case Kind::graphicsPath: {
        const QString wanted = trimmed.toLower();
        // Compared after trimming and lowering case, so " OpenGL " is accepted, and so is an empty
        // value.
        for (const char *path : {"", "auto", "opengl", "software"}) {
            if (wanted == QLatin1String(path))
                return {};
        }
        return quoted(text) + QStringLiteral(" is not ") + kindName(kind);
    }
    case Kind::address:
    case Kind::socketAddress: {
        // An empty address is accepted, which lets an override clear a default.
        if (trimmed.isEmpty())
            return {};
        const QUrl url(trimmed, QUrl::StrictMode);
        QStringList schemes = {QStringLiteral("http"), QStringLiteral("https")};
        if (kind == Kind::socketAddress)
            schemes << QStringLiteral("ws") << QStringLiteral("wss");
        // A host is required, so "https:" or "http:/path" fail even though they parse.
        if (url.isValid() && schemes.contains(url.scheme().toLower()) && !url.host().isEmpty())
            return {};
        return quoted(text) + QStringLiteral(" is not ") + kindName(kind);
    }
    }
    return {};
}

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
    // Loopback is decided by isLoopbackHost; only a valid plain http address whose host it rejects
    // matches.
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
// file or one of its values is added there; the file or the value is then left out. Only a
// `checked` file has its keys and the kinds of its values checked (the compiled defaults are
// checked by the tests).
void mergeJsonFile(const QString &path, QHash<QString, QString> &values, QStringList *problems, bool checked)
{
    // When problems is null, as it is for the compiled defaults, every report is dropped.
    const auto report = [&](const QString &problem) {
        if (problems)
            problems->append(problem);
    };
    // The path comes from the environment (QUILLON_CONFIG): quoted, as a line shows it.
    const QString shownPath = quoteForLog(path);
    const QFileInfo info(path);
    if (info.isDir()) {
        report(QStringLiteral("Ignoring the build-settings file %1: it is a folder.").arg(shownPath));
        return;
    }
    if (!info.exists()) {
        report(QStringLiteral("Ignoring the build-settings file %1: there is no such file.").arg(shownPath));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report(QStringLiteral("Ignoring the build-settings file %1: %2.").arg(shownPath, file.errorString()));
        return;
    }
    // Reads one byte past the limit, so a file of exactly 1048576 bytes is accepted and one of
    // 1048577 is reported.
    const QByteArray text = file.read(kMaxFileSize + 1);
    if (text.size() > kMaxFileSize) {
        report(QStringLiteral("Ignoring the build-settings file %1: it is larger than %2 bytes.")
                   .arg(shownPath, QString::number(kMaxFileSize)));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        report(QStringLiteral("Ignoring the build-settings file %1: it is not valid JSON (%2 at byte %3).")
                   .arg(shownPath, error.errorString(), QString::number(error.offset)));
        return;
    }
    if (!doc.isObject()) {
        report(QStringLiteral("Ignoring the build-settings file %1: it does not hold a JSON object.").arg(shownPath));
        return;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        const QString where = QStringLiteral("the build setting %1 in %2").arg(quoted(it.key()), shownPath);
        // An unchecked file takes every key as text, so a default key missing from declaredKinds
        // is still stored.
        const std::optional<Kind> kind = checked ? BuildSettings::kindOf(it.key()) : std::optional<Kind>(Kind::text);
        if (!kind) {
            report(QStringLiteral("Ignoring %1: Quillon has no setting of that name.").arg(where));
            continue;
        }
        QString value;
        if (v.isString())
            value = v.toString();
        else if (v.isDouble())
            value = QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        else if (v.isBool())
            value = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else {
            report(QStringLiteral("Ignoring %1: it is %2, not a text, number or true/false.").arg(where, jsonTypeName(v)));
            continue;
        }
        // valueFault receives the JSON value, not the converted text, so its message can name the
        // JSON type.
        const QString fault = checked ? BuildSettings::valueFault(*kind, v) : QString();
        if (!fault.isEmpty()) {
            report(QStringLiteral("Ignoring %1: %2.").arg(where, fault));
            continue;
        }
        // A plain-http value for a remote host is reported but still stored.
        if (isPlainHttpToRemoteHost(value))
            report(plainHttpProblem(QStringLiteral("The build setting %1 in %2").arg(quoted(it.key()), shownPath)));
        // Later files overwrite earlier keys: defaults are merged in name order, and the override
        // file after them.
        values.insert(it.key(), value);
    }
}

} // namespace

BuildSettings &BuildSettings::shared()
{
    // Created on the first call, and the constructor runs reload.
    static BuildSettings instance;
    return instance;
}

BuildSettings::BuildSettings()
{
    reload();
}

std::optional<BuildSettings::Kind> BuildSettings::kindOf(const QString &key)
{
    const auto it = declaredKinds().constFind(key);
    if (it == declaredKinds().constEnd())
        return std::nullopt;
    return it.value();
}

QString BuildSettings::valueFault(Kind kind, const QJsonValue &value)
{
    if (value.isString())
        return textFault(kind, value.toString());
    if (value.isDouble()) {
        // As the value is kept: the shortest text that reads back as the number.
        const QString number = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        // Only byte counts accept a JSON number: 1.5 becomes "1.5", which byteCount turns away.
        if (kind == Kind::byteCount && byteCount(number))
            return {};
        return QStringLiteral("it is the number %1, not %2").arg(number, kindName(kind));
    }
    if (value.isBool())
        return QStringLiteral("it is %1, not %2").arg(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"),
                                                       kindName(kind));
    return QStringLiteral("it is %1, not %2").arg(jsonTypeName(value), kindName(kind));
}

// Examples: " 42 " gives 42, "-1" gives none, "8e9" fails the integer read and then gives
// 8000000000 through the double, and "1.5" gives none because it is not whole. The 9.0e18 bound
// stays below qint64's maximum, so the cast cannot overflow.
std::optional<qint64> BuildSettings::byteCount(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool read = false;
    const qint64 whole = trimmed.toLongLong(&read);
    if (read)
        return whole >= 0 ? std::optional<qint64>(whole) : std::nullopt;
    // A number may also be written with a fraction or an exponent ("8e9"); it must be whole and
    // fit a qint64.
    const double number = trimmed.toDouble(&read);
    if (read && std::isfinite(number) && number >= 0 && number < 9.0e18 && number == std::floor(number))
        return qint64(number);
    return std::nullopt;
}

QStringList BuildSettings::keys()
{
    QStringList keys = declaredKinds().keys();
    keys.sort();
    return keys;
}

// An underscore goes before each capital that follows a non-capital: "remoteLogBase" gives
// QUILLON_REMOTE_LOG_BASE and "legacyMediaServerBase2" gives QUILLON_LEGACY_MEDIA_SERVER_BASE2.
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
    // Sorted by name, so the order of the merge, and so which file wins a shared key, is fixed.
    const QStringList files = defaults.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : files)
        mergeJsonFile(defaults.filePath(name), values, nullptr, false);

    // A path given in the environment is always tried, and reported if it is missing. The file in
    // the user's config folder is used only when it exists.
    QString overridePath = qEnvironmentVariable("QUILLON_CONFIG");
    if (overridePath.isEmpty()) {
        const QString candidate = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                  + QStringLiteral("/Quillon/build-settings.json");
        if (QFile::exists(candidate))
            overridePath = candidate;
    }
    QStringList problems;
    if (!overridePath.isEmpty())
        mergeJsonFile(overridePath, values, &problems, true);

    // Environment variables override single settings.
    const QStringList env = QProcessEnvironment::systemEnvironment().keys();
    QHash<QString, QString> byEnvName;
    // Maps each variable name back to its key, so every environment variable is looked up once.
    for (const QString &key : keys())
        byEnvName.insert(environmentName(key), key);
    for (const QString &name : env) {
        const auto known = byEnvName.constFind(name);
        if (known == byEnvName.constEnd())
            continue;
        const QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
        // kindOf always finds the key here, because byEnvName is built from keys(). The text is
        // wrapped as a JSON string, so it is checked by textFault.
        if (const QString fault = valueFault(*kindOf(known.value()), QJsonValue(value)); !fault.isEmpty()) {
            problems.append(QStringLiteral("Ignoring the environment variable %1: %2.").arg(name, fault));
            continue;
        }
        if (isPlainHttpToRemoteHost(value))
            problems.append(plainHttpProblem(QStringLiteral("The environment variable %1").arg(name)));
        values.insert(known.value(), value);
    }

    // Reported at once: the log does not exist yet when the settings are first read.
    for (const QString &problem : std::as_const(problems))
        QTextStream(stderr) << problem << '\n';

    // Only the swap holds the lock, so readers wait for nothing longer than that. Both the values
    // and the problems are replaced, not appended to.
    QMutexLocker lock(&m_mutex);
    m_values = std::move(values);
    m_problems = std::move(problems);
}

QStringList BuildSettings::problems() const
{
    QMutexLocker lock(&m_mutex);
    return m_problems;
}

// Reads the environment anew on every call, so the answer reflects the environment at call time,
// not at the last reload.
QStringList BuildSettings::overridingEnvironment() const
{
    QSet<QString> names;
    for (const QString &key : keys())
        names.insert(environmentName(key));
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
    // A missing key gives an empty text; contains tells an unset key from one set to the empty
    // text.
    return m_values.value(key);
}

QUrl BuildSettings::url(const QString &key) const
{
    // Parsed strictly on every call, the same way textFault checks addresses.
    return QUrl(value(key), QUrl::StrictMode);
}

bool BuildSettings::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

} // namespace Platform
