#pragma once

#include "pairing/DisplayResolver.h"
#include "pairing/PairedScreen.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

namespace Platform {
class UserDefaults;
}

namespace Authentication {

// The record of the older stored list of paired screens ("authenticationPayloads").
struct LegacyScreenPayload
{
    QString name;
    QString connectionId;
    QString token;

    // All three keys required as texts.
    static std::optional<LegacyScreenPayload> fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    // A JSON array of records; none when any element does not fit.
    static std::optional<QList<LegacyScreenPayload>> listFromJson(const QByteArray &data);
    static QByteArray listToJson(const QList<LegacyScreenPayload> &records);

    friend bool operator==(const LegacyScreenPayload &a, const LegacyScreenPayload &b)
    {
        return a.name == b.name && a.connectionId == b.connectionId && a.token == b.token;
    }
};

// The displays paired on the service, kept under "pairedScreens". Once created it migrates
// the older list and refreshes every screen from the display-resolve endpoint (the start-up).
// A screen whose resolve fails is kept as stored, and a screen paired while the start-up runs
// survives it. Main thread only.
class ScreenAuthenticationCoordinator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY pairedScreensChanged)
    Q_PROPERTY(bool isStartingUp READ isStartingUp NOTIFY startUpFinished)

public:
    static inline const QString kStorageKey = QStringLiteral("pairedScreens");
    static inline const QString kLegacyStorageKey = QStringLiteral("authenticationPayloads");

    // The process-wide coordinator over the standard settings and the shared resolver.
    static ScreenAuthenticationCoordinator &shared();

    // Loads the stored list and starts the start-up at once.
    ScreenAuthenticationCoordinator(Platform::UserDefaults &defaults, DisplayResolver &resolver,
                                    QObject *parent = nullptr);

    const QList<PairedScreen> &pairedScreens() const { return m_pairedScreens; }
    int count() const { return int(m_pairedScreens.size()); }
    // Each change is published once and stored at once.
    void setPairedScreens(QList<PairedScreen> screens);
    void modifyPairedScreens(const std::function<void(QList<PairedScreen> &)> &change);
    void savePairedScreens();

    bool isStartingUp() const { return m_startingUp; }

    // Resolves every paired screen by its connection id; the list comes in completion order.
    // A screen that fails to resolve is kept as stored (its failure is printed).
    QFuture<QList<PairedScreen>> refreshScreens();
    // Moves the older list into pairedScreens: every record that resolves to a screen whose
    // connection id is not yet paired is appended. Records that fail to resolve stay under
    // the older key for the next start; the key is removed once none is left.
    QFuture<void> migrateLegacyScreens();

signals:
    void pairedScreensChanged();
    void startUpFinished();

private:
    using Resolved = std::pair<qsizetype, DisplayResolver::ResolveResult>; // index of the id, outcome
    // Resolves every id at once; the outcomes come in completion order. Failures are printed.
    QFuture<QList<Resolved>> resolveAll(const QStringList &connectionIds);
    void finishStartUp(const QList<PairedScreen> &snapshot, const QList<PairedScreen> &refreshed);

    Platform::UserDefaults &m_defaults;
    DisplayResolver &m_resolver;
    QList<PairedScreen> m_pairedScreens;
    bool m_startingUp = true;
};

// The pairing state of one screen paired by pass phrase.
class PairedScreenAuthentication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY stateChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY stateChanged)

public:
    using AuthenticationError = Authentication::AuthenticationError;
    using AuthenticationResult = DisplayResolver::ResolveResult;

    // Starts authenticated with `screen`, or not authenticated. Pairing appends to
    // `coordinator` and resolves through `resolver` (the shared ones when null).
    explicit PairedScreenAuthentication(std::optional<PairedScreen> screen = std::nullopt,
                                        ScreenAuthenticationCoordinator *coordinator = nullptr,
                                        DisplayResolver *resolver = nullptr, QObject *parent = nullptr);

    bool isAuthenticated() const { return m_screen.has_value(); }
    const std::optional<PairedScreen> &screen() const { return m_screen; }
    QString displayName() const { return m_screen ? m_screen->displayName() : QString(); }

    // Resolves the phrase; on success appends the screen to the coordinator's list (no check
    // for a screen already paired) and becomes authenticated with it. A failure changes nothing.
    QFuture<AuthenticationResult> authenticate(const QString &phrase);

    // Resolves through the shared resolver.
    static QFuture<AuthenticationResult> resolve(const QString &phrase);
    static QFuture<AuthenticationResult> resolveConnectionId(const QString &connectionId);

signals:
    void stateChanged();

private:
    std::optional<PairedScreen> m_screen;
    ScreenAuthenticationCoordinator *m_coordinator;
    DisplayResolver *m_resolver;
};

} // namespace Authentication
