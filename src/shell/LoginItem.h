#pragma once

#include "platform/Error.h"

#include <QObject>
#include <QString>

namespace Orvane {

// A login item that cannot be written or removed; the message says why.
class LoginItemError : public Platform::Error
{
public:
    using Platform::Error::Error;
    QUILLON_ERROR_BOILERPLATE(LoginItemError)
};

// The application's login item: an XDG autostart desktop entry, "quillon.desktop" in the
// user's autostart folder ($XDG_CONFIG_HOME/autostart), whose Exec line starts this
// program by its quoted path (the installed program when it runs installed). A login start
// has none of the session's environment: when this run reads its settings of the build from
// a file named by QUILLON_CONFIG, the entry names that file too; QUILLON_<KEY> overrides are
// not carried (they may hold keys, which an autostart file must not), and adding the item
// while some that override a setting of the build are set writes a warning, naming them,
// that a login start reads the settings file instead (variables of the scripts, such as
// QUILLON_BUILD_DIR, are not named). The status is read once, when the object is made, and
// chooses the command's title for the rest of the run; adding or removing the entry does
// not change it. A failure to add or remove the entry is written to the shell's log as an
// error and has no other effect. Main thread only.
class LoginItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ status CONSTANT)
    Q_PROPERTY(bool isEnabled READ isEnabled CONSTANT)
    // The login-item command's title in the application menu.
    Q_PROPERTY(QString commandTitle READ commandTitle CONSTANT)

public:
    // notFound: there is no autostart folder to look in.
    enum class Status { notRegistered, enabled, notFound };
    Q_ENUM(Status)
    enum class Change { registration, removal };

    static inline const QString entryFileName = QStringLiteral("quillon.desktop");

    // This program (QCoreApplication::applicationFilePath) in the user's autostart folder,
    // with this run's QUILLON_CONFIG file.
    explicit LoginItem(QObject *parent = nullptr);
    LoginItem(QString autostartFolder, QString programPath, QObject *parent = nullptr);
    LoginItem(QString autostartFolder, QString programPath, QString buildSettingsFile, QObject *parent = nullptr);

    // The absolute path of the file named by QUILLON_CONFIG; empty when it is unset.
    static QString buildSettingsFileOfThisRun();

    // $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset); empty when unknown.
    static QString defaultAutostartFolder();
    // The status of the entry on disk now: enabled when the entry exists and is not
    // switched off (Hidden=true or X-GNOME-Autostart-enabled=false).
    static Status readStatus(const QString &autostartFolder);
    // The text of the entry that starts the program. Throws LoginItemError for an empty
    // path or one with control characters, which a desktop entry cannot carry.
    // With a build-settings file, the program is started through env(1) with QUILLON_CONFIG
    // naming that file (which must not hold control characters either).
    static QString desktopEntry(const QString &programPath, const QString &buildSettingsFile = {});
    // One Exec argument, quoted and escaped by the desktop entry rules (the string escape
    // applied over the quoting, "%" doubled), so that every character of it stays literal.
    static QString quotedExecArgument(const QString &argument);

    QString autostartFolder() const { return m_folder; }
    QString programPath() const { return m_program; }
    QString buildSettingsFile() const { return m_buildSettings; }
    QString entryPath() const;

    // The status as read when this object was made.
    Status status() const { return m_status; }
    bool isEnabled() const { return m_status == Status::enabled; }
    // "Remove from login items..." when the item was enabled at launch, else
    // "Add to login items...".
    QString commandTitle() const;

    // The command: removes the item when it was enabled at launch, else adds it.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE bool registerLoginItem() { return changeLoginItem(Change::registration); }
    Q_INVOKABLE bool unregisterLoginItem() { return changeLoginItem(Change::removal); }
    // Writes (atomically) or removes the entry; false, with the reason logged as an
    // error, when that fails. Removing an entry that is not there succeeds.
    bool changeLoginItem(Change change);

private:
    void add() const;
    void remove() const;
    void warnOfSessionOnlySettings() const;

    QString m_folder;
    QString m_program;
    QString m_buildSettings;
    Status m_status;
};

} // namespace Orvane
