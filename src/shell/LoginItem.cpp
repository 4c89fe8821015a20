/*
 * Reads, writes and removes the desktop entry that starts this program at login. The status is
 * read from disk once, in the constructor, and every later command goes by that stored value. add
 * and remove report each problem by throwing LoginItemError, which only changeLoginItem catches
 * and logs. desktopEntry builds the entry's text from the program path and, when set, the
 * build-settings file, passing each through quotedExecArgument so the Exec line keeps it literal.
 * isSwitchedOff parses just the main group's keys to decide whether an existing entry counts as
 * enabled.
 */
#include "shell/LoginItem.h"

#include "foundation/Logs/Log.h"
#include "platform/BuildSettings.h"
#include "platform/WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Orvane {

namespace {

// Uses the Unicode Other_Control category, so tab, newline and carriage return all count; a
// newline in a path would end the Exec line and start a new key of the entry.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// The keys of the "[Desktop Entry]" group, values as written (no unescaping needed for
// the two Boolean keys read here).
bool isSwitchedOff(const QByteArray &entry)
{
    // Only keys under the [Desktop Entry] header count: any other header, such as a desktop action
    // group, turns matching off until that header appears again, and keys before any header are
    // ignored.
    bool inMainGroup = false;
    for (const QByteArray &rawLine : entry.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // The comparison is exact and case-sensitive: "Hidden = true" matches after trimming, but
        // "Hidden=True" does not, so that entry reads as enabled.
        if (key == "Hidden" && value == "true")
            return true;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            return true;
    }
    return false;
}

} // namespace

LoginItem::LoginItem(QObject *parent)
    : LoginItem(defaultAutostartFolder(), QCoreApplication::applicationFilePath(), buildSettingsFileOfThisRun(), parent)
{
}

LoginItem::LoginItem(QString autostartFolder, QString programPath, QObject *parent)
    : LoginItem(std::move(autostartFolder), std::move(programPath), QString(), parent)
{
}

// m_status is read in the initializer list from m_folder, which works only because m_folder is
// declared before m_status; reordering the fields would read the folder before it is set.
LoginItem::LoginItem(QString autostartFolder, QString programPath, QString buildSettingsFile, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(autostartFolder))
    , m_program(std::move(programPath))
    , m_buildSettings(std::move(buildSettingsFile))
    , m_status(readStatus(m_folder))
{
}

QString LoginItem::buildSettingsFileOfThisRun()
{
    const QString path = qEnvironmentVariable("QUILLON_CONFIG");
    // Made absolute against this run's current directory: a value "b.json" given while running in
    // /home/u is written into the entry as /home/u/b.json.
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

QString LoginItem::defaultAutostartFolder()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : QDir(config).filePath(QStringLiteral("autostart"));
}

LoginItem::Status LoginItem::readStatus(const QString &autostartFolder)
{
    if (autostartFolder.isEmpty())
        return Status::notFound;
    QFile file(QDir(autostartFolder).filePath(entryFileName));
    // A missing file, a path that is not a regular file and an unreadable file all give
    // notRegistered; only an empty folder argument gives notFound.
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return Status::notRegistered;
    // A desktop entry is a few hundred bytes; a larger file is not one of ours to trust.
    const QByteArray entry = file.read(64 * 1024);
    return isSwitchedOff(entry) ? Status::notRegistered : Status::enabled;
}

// Example: the four characters a"b% become nine: quote, a, two backslashes, quote, b, two percent
// signs, closing quote.
QString LoginItem::quotedExecArgument(const QString &argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 8);
    quoted += u'"';
    for (const QChar c : argument) {
        switch (c.unicode()) {
        case u'"':
        case u'`':
        case u'$':
            // Quoting rule: a backslash before it; the string escape then doubles that
            // backslash.
            quoted += QStringLiteral("\\\\");
            quoted += c;
            break;
        case u'\\':
            // Quoting gives two backslashes; the string escape doubles each.
            quoted += QStringLiteral("\\\\\\\\");
            break;
        case u'%':
            quoted += QStringLiteral("%%");
            break;
        default:
            quoted += c;
        }
    }
    quoted += u'"';
    return quoted;
}

QString LoginItem::desktopEntry(const QString &programPath, const QString &buildSettingsFile)
{
    // All three checks run before any text is built, so a rejected path throws without producing
    // any entry.
    if (programPath.isEmpty())
        throw LoginItemError(QStringLiteral("The application's own path is unknown, so it cannot be started at login."));
    if (hasControlCharacter(programPath))
        throw LoginItemError(
            QStringLiteral("The application's path holds control characters, so it cannot be started at login."));
    if (hasControlCharacter(buildSettingsFile))
        throw LoginItemError(QStringLiteral(
            "The path of the build-settings file holds control characters, so it cannot be named at login."));
    // Example: program /opt/p/app with settings file /home/u/b.json gives Exec=env
    // "QUILLON_CONFIG=/home/u/b.json" "/opt/p/app", the whole assignment being one quoted argument
    // to env.
    QString exec = quotedExecArgument(programPath);
    if (!buildSettingsFile.isEmpty())
        exec = QStringLiteral("env %1 %2").arg(quotedExecArgument(QStringLiteral("QUILLON_CONFIG=") + buildSettingsFile),
                                              exec);
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.0\n"
                          "Name=Quillon\n"
                          "Comment=Displays for digital art\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec);
}

QString LoginItem::entryPath() const
{
    return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(entryFileName);
}

QString LoginItem::commandTitle() const
{
    return isEnabled() ? QStringLiteral("Remove from login items...") : QStringLiteral("Add to login items...");
}

void LoginItem::toggle()
{
    // Neither branch updates the launch-time status, so a second call in the same run repeats the
    // same change instead of undoing the first.
    if (isEnabled())
        unregisterLoginItem();
    else
        registerLoginItem();
}

bool LoginItem::changeLoginItem(Change change)
{
    // Only LoginItemError is caught; any other exception from add or remove reaches the caller.
    try {
        if (change == Change::registration)
            add();
        else
            remove();
        return true;
    } catch (const LoginItemError &error) {
        Logs::Log::writeLog(error.message(), Logs::Log::Level::error());
        return false;
    }
}

void LoginItem::add() const
{
    if (m_folder.isEmpty())
        throw LoginItemError(QStringLiteral("There is no autostart folder to add the login item to."));
    // Built before the folder is created, so an unusable path throws without leaving a new empty
    // autostart folder behind.
    const QByteArray entry = desktopEntry(m_program, m_buildSettings).toUtf8();
    // The isDir check confirms the path is a directory even when mkpath reports success.
    if (!QDir().mkpath(m_folder) || !QFileInfo(m_folder).isDir())
        throw LoginItemError(QStringLiteral("Could not create the autostart folder %1.").arg(m_folder));
    // writeWholeFile reports failure as a non-empty text, which becomes part of the error message.
    if (const QString failure = Platform::writeWholeFile(entryPath(), entry); !failure.isEmpty())
        throw LoginItemError(QStringLiteral("Could not write the login item %1: %2.").arg(entryPath(), failure));
    // Reached only after the entry was written, so a failed add logs the error and no warning.
    warnOfSessionOnlySettings();
}

void LoginItem::warnOfSessionOnlySettings() const
{
    const QStringList names = Platform::BuildSettings::shared().overridingEnvironment();
    if (names.isEmpty())
        return;
    // Without a build-settings file, the warning points to the default settings path in the user's
    // config folder.
    Logs::Log::writeLog(QStringLiteral("A start at login will not have %1 of this session; settings of the build "
                                       "for it belong in %2.")
                            .arg(names.join(QStringLiteral(", ")),
                                 m_buildSettings.isEmpty()
                                     ? QStringLiteral("~/.config/Quillon/build-settings.json")
                                     : m_buildSettings),
                        Logs::Log::Level::warning());
}

void LoginItem::remove() const
{
    if (m_folder.isEmpty())
        throw LoginItemError(QStringLiteral("There is no autostart folder to remove the login item from."));
    const QString path = entryPath();
    const QFileInfo info(path);
    // A dangling symlink reports that it does not exist but is a symlink, so it is still removed;
    // when neither holds there is nothing to do, and that counts as success.
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(path);
    if (!file.remove())
        throw LoginItemError(QStringLiteral("Could not remove the login item %1: %2.").arg(path, file.errorString()));
}

} // namespace Orvane
