/*
 * Keeps the list of paired screens in the settings and brings it up to date at start. The
 * constructor loads the stored list. migrateLegacyScreens then resolves the older records and
 * appends new screens, refreshScreens resolves every screen by connection id, and finishStartUp
 * merges that answer with whatever was paired in the meantime. resolveAll sends each id to the
 * resolver and gathers the outcomes together with their indexes, which both later steps use to map
 * an outcome back to its record. PairedScreenAuthentication pairs one screen by pass phrase and
 * appends it to a coordinator.
 */
#include "pairing/ScreenAuthenticationCoordinator.h"

#include "pairing/Console.h"
#include "pairing/JsonRecords.h"
#include "platform/LogQuote.h"
#include "platform/UserDefaults.h"

#include <QPromise>
#include <QSet>
#include <memory>

namespace Authentication {

namespace {

QSet<QString> connectionIds(const QList<PairedScreen> &screens)
{
    QSet<QString> ids;
    for (const PairedScreen &screen : screens)
        ids.insert(screen.connectionId);
    return ids;
}

} // namespace

// Older record ------------------------------------------------------------------------------

std::optional<LegacyScreenPayload> LegacyScreenPayload::fromJson(const QJsonObject &object)
{
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue connectionId = object.value(QLatin1String("connectionId"));
    const QJsonValue token = object.value(QLatin1String("token"));
    if (!name.isString() || !connectionId.isString() || !token.isString())
        return std::nullopt;
    return LegacyScreenPayload{name.toString(), connectionId.toString(), token.toString()};
}

QJsonObject LegacyScreenPayload::toJson() const
{
    return QJsonObject{{QLatin1String("name"), name},
                       {QLatin1String("connectionId"), connectionId},
                       {QLatin1String("token"), token}};
}

std::optional<QList<LegacyScreenPayload>> LegacyScreenPayload::listFromJson(const QByteArray &data)
{
    return JsonRecords::list<LegacyScreenPayload>(data);
}

QByteArray LegacyScreenPayload::listToJson(const QList<LegacyScreenPayload> &records)
{
    return JsonRecords::encodeList(records);
}

// Coordinator -------------------------------------------------------------------------------

ScreenAuthenticationCoordinator &ScreenAuthenticationCoordinator::shared()
{
    // Allocated on the first call and never deleted here, so its start-up begins on that first
    // call.
    static ScreenAuthenticationCoordinator *instance =
        new ScreenAuthenticationCoordinator(Platform::UserDefaults::standard(), DisplayResolver::shared());
    return *instance;
}

ScreenAuthenticationCoordinator::ScreenAuthenticationCoordinator(Platform::UserDefaults &defaults,
                                                                 DisplayResolver &resolver, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_resolver(resolver)
{
    // An absent value leaves the list empty; a value that does not decode is replaced, since
    // setPairedScreens at once saves the empty list back.
    if (const std::optional<QByteArray> stored = m_defaults.data(kStorageKey))
        setPairedScreens(JsonRecords::list<PairedScreen>(*stored).value_or(QList<PairedScreen>()));

    // Migration finishes before the refresh starts, so migrated screens are refreshed too; the
    // snapshot is taken only after migration has appended to the list.
    migrateLegacyScreens()
        .then(this, [this] {
            const QList<PairedScreen> snapshot = m_pairedScreens;
            refreshScreens().then(this, [this, snapshot](const QList<PairedScreen> &refreshed) {
                finishStartUp(snapshot, refreshed);
            });
        });
}

void ScreenAuthenticationCoordinator::setPairedScreens(QList<PairedScreen> screens)
{
    m_pairedScreens = std::move(screens);
    savePairedScreens();
    emit pairedScreensChanged();
}

void ScreenAuthenticationCoordinator::modifyPairedScreens(const std::function<void(QList<PairedScreen> &)> &change)
{
    change(m_pairedScreens);
    savePairedScreens();
    emit pairedScreensChanged();
}

void ScreenAuthenticationCoordinator::savePairedScreens()
{
    m_defaults.setData(kStorageKey, JsonRecords::encodeList(m_pairedScreens));
}

QFuture<QList<ScreenAuthenticationCoordinator::Resolved>>
ScreenAuthenticationCoordinator::resolveAll(const QStringList &ids)
{
    // With no ids, no continuation would ever finish the promise, so an empty ready list is
    // returned instead.
    if (ids.isEmpty())
        return QtFuture::makeReadyFuture(QList<Resolved>());

    struct Collection
    {
        QPromise<QList<Resolved>> promise;
        QList<Resolved> outcomes;
        qsizetype remaining = 0;
    };
    // Shared by every continuation; whichever one finishes last delivers all outcomes and finishes
    // the promise.
    auto collection = std::make_shared<Collection>();
    collection->remaining = ids.size();
    collection->promise.start();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        // Each continuation keeps its id's index i, since outcomes arrive in completion order.
        // With ids [a, b] where b answers first, the outcomes are [(1, b), (0, a)].
        m_resolver.resolveConnectionId(ids.at(i)).then(this, [collection, i](const DisplayResolver::ResolveResult &result) {
            if (result.isFailure()) {
                // The service's own message, when it sent one.
                printLine(Platform::quoteForLog(result.error().localizedDescription()));
                printLine(QStringLiteral("failed to migrate screen"));
            }
            collection->outcomes.append({i, result});
            if (--collection->remaining == 0) {
                collection->promise.addResult(collection->outcomes);
                collection->promise.finish();
            }
        });
    }
    return collection->promise.future();
}

QFuture<QList<PairedScreen>> ScreenAuthenticationCoordinator::refreshScreens()
{
    const QList<PairedScreen> snapshot = m_pairedScreens;
    QStringList ids;
    for (const PairedScreen &screen : snapshot)
        ids.append(screen.connectionId);
    // The indexes refer to this copy taken before resolving, so changes to m_pairedScreens while
    // resolving cannot shift them.
    return resolveAll(ids).then(this, [snapshot](const QList<Resolved> &outcomes) {
        QList<PairedScreen> refreshed;
        for (const auto &[index, result] : outcomes)
            refreshed.append(result.isSuccess() ? result.value() : snapshot.at(index)); // a failed one is kept
        return refreshed;
    });
}

QFuture<void> ScreenAuthenticationCoordinator::migrateLegacyScreens()
{
    const std::optional<QByteArray> stored = m_defaults.data(kLegacyStorageKey);
    if (!stored)
        return QtFuture::makeReadyFuture();
    const QList<LegacyScreenPayload> records =
        LegacyScreenPayload::listFromJson(*stored).value_or(QList<LegacyScreenPayload>());
    QStringList ids;
    for (const LegacyScreenPayload &record : records)
        ids.append(record.connectionId);
    return resolveAll(ids).then(this, [this, records](const QList<Resolved> &outcomes) {
        // For example, with three records of which one fails, the key is rewritten with that one
        // record; if all three fail, unresolved has size 3, equal to records, and the key is left
        // untouched.
        QList<LegacyScreenPayload> unresolved;
        for (const auto &[index, result] : outcomes) {
            if (result.isFailure()) {
                unresolved.append(records.at(index));
                continue;
            }
            const PairedScreen &screen = result.value();
            // Checked against the current list for every outcome, so a screen already paired, or
            // one that two older records both resolve to, is appended only once.
            if (!connectionIds(m_pairedScreens).contains(screen.connectionId))
                modifyPairedScreens([&](QList<PairedScreen> &screens) { screens.append(screen); });
        }
        // Records that failed to resolve stay for the next start, so none is lost; when all
        // failed the stored value is left exactly as it was.
        if (unresolved.isEmpty())
            m_defaults.remove(kLegacyStorageKey);
        else if (unresolved.size() < records.size())
            m_defaults.setData(kLegacyStorageKey, LegacyScreenPayload::listToJson(unresolved));
    });
}

void ScreenAuthenticationCoordinator::finishStartUp(const QList<PairedScreen> &snapshot,
                                                    const QList<PairedScreen> &refreshed)
{
    // Screens paired while the refresh ran are not in its snapshot: they stay, unless the
    // refresh already brought a screen with the same connection id.
    QList<PairedScreen> merged = refreshed;
    // Worked example: snapshot [A, B], refreshed [B', A'], and C paired meanwhile so the list is
    // [A, B, C]. A and B each consume their snapshot entry, and C's id is not among the refreshed
    // ids, so the result is [B', A', C].
    QList<PairedScreen> unmatched = snapshot;
    const QSet<QString> refreshedIds = connectionIds(refreshed);
    for (const PairedScreen &screen : m_pairedScreens) {
        // removeOne consumes a single matching entry, so a second identical screen added meanwhile
        // falls through to the id check, which drops it when the refresh brought that id.
        if (unmatched.removeOne(screen))
            continue;
        if (!refreshedIds.contains(screen.connectionId))
            merged.append(screen);
    }
    setPairedScreens(merged);
    // Cleared only after the merged list is stored, so listeners of startUpFinished see the final
    // list.
    m_startingUp = false;
    emit startUpFinished();
}

// Pairing by pass phrase --------------------------------------------------------------------

PairedScreenAuthentication::PairedScreenAuthentication(std::optional<PairedScreen> screen,
                                                       ScreenAuthenticationCoordinator *coordinator,
                                                       DisplayResolver *resolver, QObject *parent)
    : QObject(parent), m_screen(std::move(screen)), m_coordinator(coordinator), m_resolver(resolver)
{
}

QFuture<PairedScreenAuthentication::AuthenticationResult> PairedScreenAuthentication::authenticate(const QString &phrase)
{
    // A null resolver means the shared one; the coordinator is chosen the same way, but only on
    // success.
    DisplayResolver &resolver = m_resolver ? *m_resolver : DisplayResolver::shared();
    return resolver.resolvePhrase(phrase).then(this, [this](const AuthenticationResult &result) {
        if (result.isSuccess()) {
            ScreenAuthenticationCoordinator &coordinator =
                m_coordinator ? *m_coordinator : ScreenAuthenticationCoordinator::shared();
            // Stored in the coordinator's list first, then kept here, and only then is
            // stateChanged emitted.
            coordinator.modifyPairedScreens([&](QList<PairedScreen> &screens) { screens.append(result.value()); });
            m_screen = result.value();
            emit stateChanged();
        }
        // Returned in either case, so callers receive the resolver's error on failure.
        return result;
    });
}

QFuture<PairedScreenAuthentication::AuthenticationResult> PairedScreenAuthentication::resolve(const QString &phrase)
{
    // Both static lookups go through the shared resolver, not through any instance's resolver.
    return DisplayResolver::shared().resolvePhrase(phrase);
}

QFuture<PairedScreenAuthentication::AuthenticationResult>
PairedScreenAuthentication::resolveConnectionId(const QString &connectionId)
{
    return DisplayResolver::shared().resolveConnectionId(connectionId);
}

} // namespace Authentication
