#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace Orvane {

// A feed that cannot be read as a list of releases (not XML, not an RSS feed, no release
// with a version).
class UpdateFeedError : public Platform::Error
{
public:
    using Platform::Error::Error;
    QUILLON_ERROR_BOILERPLATE(UpdateFeedError)
};

// One release announced by the update feed.
struct AppcastItem
{
    QString title;
    // The version compared with the running one: the item's <sparkle:version> element,
    // else the "version" attribute of its enclosure.
    QString version;
    // The version shown to people: <sparkle:shortVersionString> (element or enclosure
    // attribute), else `version`.
    QString displayVersion;
    // The release page offered to the user: the item's <link>, else its release notes
    // link; only https addresses (http to loopback) are kept, otherwise it stays empty.
    QUrl releasePage;
};

// Reads an update feed in the common appcast form: an RSS 2.0 document whose channel
// holds one <item> per release, the version in elements or enclosure attributes of the
// appcast namespace (matched by local name, whatever the prefix). Items without a version
// are passed over. Throws UpdateFeedError when the text is not such a feed or lists no
// release with a version. Enclosures are read for their version only: nothing is fetched.
QList<AppcastItem> parseAppcast(const QByteArray &xml);

// The item with the highest version (the first of equals); none for an empty list.
std::optional<AppcastItem> newestItem(const QList<AppcastItem> &items);

// Compares two version texts: negative when a is older than b, 0 when they are the same
// version, positive when a is newer. Numbers compare by value ("1.10" > "1.9"), words
// alphabetically without case ("1.0rc1" > "1.0b2"), a number is newer than a word at the
// same place, missing trailing zeros do not count ("1.0" == "1.0.0"), and a trailing word
// marks a pre-release ("1.0b1" < "1.0" < "1.0.1"). A leading "v" is ignored.
int compareVersions(const QString &a, const QString &b);

// The application's update check. It reads the update feed from a setting of the build
// ("updateFeedUrl"), finds the newest release and tells whether it is newer than the
// running version, and can open the release's page in the browser. It never downloads or
// runs anything else. A check may start only when the feed address is usable and no check
// or result is pending (`canCheckForUpdates`); the result stays until it is dismissed.
// Main thread only; the feed is parsed on the thread pool.
class UpdateChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY stateChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY stateChanged)
    Q_PROPERTY(bool hasReleasePage READ hasReleasePage NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // What the update alert shows for the current state.
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY stateChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY stateChanged)

public:
    enum State { Idle, Checking, UpdateAvailable, UpToDate, Failed };
    Q_ENUM(State)

    using UrlOpener = std::function<bool(const QUrl &)>;

    static constexpr qint64 maximumFeedSize = 1024 * 1024;

    // Reads the feed address from the settings of the build; the running version defaults
    // to the application's version.
    explicit UpdateChecker(QObject *parent = nullptr);
    UpdateChecker(const QUrl &feedUrl, const QString &currentVersion, QObject *parent = nullptr);
    ~UpdateChecker() override;

    // The configured feed address (empty when unset).
    static QUrl configuredFeedUrl();

    QUrl feedUrl() const { return m_feedUrl; }
    bool isFeedUsable() const { return m_feedUsable; }
    bool canCheckForUpdates() const { return m_feedUsable && m_state == Idle; }
    State state() const { return m_state; }
    bool isChecking() const { return m_state == Checking; }
    QString currentVersion() const { return m_currentVersion; }
    // The newest release's version as shown to people (after a check that read the feed).
    QString latestVersion() const { return m_latest ? m_latest->displayVersion : QString(); }
    bool hasReleasePage() const { return m_latest && !m_latest->releasePage.isEmpty(); }
    QUrl releasePage() const { return m_latest ? m_latest->releasePage : QUrl(); }
    std::optional<AppcastItem> latestItem() const { return m_latest; }
    // Why the last check failed (empty unless the state is Failed).
    QString errorText() const { return m_errorText; }
    QString alertTitle() const;
    QString alertMessage() const;

    // "Check for Updates…": starts a check when one may start; otherwise does nothing.
    Q_INVOKABLE void checkForUpdates();
    // Stops a running check and forgets it (the state goes back to Idle).
    Q_INVOKABLE void cancel();
    // Opens the newest release's page with the URL opener, then dismisses the result.
    Q_INVOKABLE void openReleasePage();
    // Forgets the result of the last check; a new check may start.
    Q_INVOKABLE void dismiss();

    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    // Longest wait for the feed without progress (milliseconds).
    void setTransferTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void stateChanged();
    // A check has ended with a result or a failure (not when cancelled).
    void checkFinished();

private:
    void setState(State state);
    void finishWithError(const QString &text);
    void finishWithItems(const QList<AppcastItem> &items);
    void onReplyFinished(QNetworkReply *reply);

    QUrl m_feedUrl;
    bool m_feedUsable = false;
    QString m_currentVersion;
    State m_state = Idle;
    std::optional<AppcastItem> m_latest;
    QString m_errorText;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    quint64 m_generation = 0;
    int m_timeoutMs = 30000;
    UrlOpener m_openUrl;
};

// The view model of the "Check for Updates…" command: follows the checker's
// `canCheckForUpdates`, taking its value at once when the checker is set and every change
// after that. QML makes one with the checker as `updater`.
class CheckForUpdatesViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Orvane::UpdateChecker *updater READ updater WRITE setUpdater NOTIFY updaterChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    explicit CheckForUpdatesViewModel(QObject *parent = nullptr);

    UpdateChecker *updater() const { return m_updater; }
    void setUpdater(UpdateChecker *updater);
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }

    // The command's action: asks the checker to check.
    Q_INVOKABLE void checkForUpdates();

Q_SIGNALS:
    void updaterChanged();
    void canCheckForUpdatesChanged();

private:
    void setCanCheckForUpdates(bool canCheck);

    QPointer<UpdateChecker> m_updater;
    QMetaObject::Connection m_connection;
    bool m_canCheckForUpdates = false;
};

} // namespace Orvane
