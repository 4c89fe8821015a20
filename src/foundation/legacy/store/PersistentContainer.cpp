/*
 * Builds a container around one model: the constructor sets one default store description and a
 * view context whose store lookup reads the shared Stores state, and loadPersistentStores() later
 * fills that state with open stores. The context always takes the first open store, so it finds
 * none until a load has succeeded.
 */
#include "foundation/legacy/store/PersistentContainer.h"

#include "foundation/legacy/store/PersistentStore.h"

#include <QDir>
#include <QStandardPaths>

namespace Core {

struct PersistentContainer::Stores
{
    QList<std::shared_ptr<PersistentStore>> open;
};

PersistentContainer::PersistentContainer(QString name, std::shared_ptr<const ManagedObjectModel> model)
    : m_name(std::move(name))
    , m_model(std::move(model))
    , m_stores(std::make_shared<Stores>())
{
    // The name is percent-encoded so that characters such as '#' or '?' stay in the file name. The
    // folder URL ends in '/', so resolved() appends the file name: "Notes" becomes
    // ".../Quillon/Notes.sqlite".
    m_descriptions.append(PersistentStoreDescription(
        defaultDirectoryURL().resolved(QUrl(QUrl::toPercentEncoding(m_name) + QByteArrayLiteral(".sqlite")))));
    std::weak_ptr<Stores> stores = m_stores;
    // The lookup holds only a weak pointer, so the context never keeps the stores alive; once
    // Stores is gone, the lookup yields null.
    m_viewContext = std::make_unique<ManagedObjectContext>(m_model, [stores]() -> std::shared_ptr<PersistentStore> {
        const auto held = stores.lock();
        return held && !held->open.isEmpty() ? held->open.first() : nullptr;
    });
}

PersistentContainer::~PersistentContainer() = default;

QUrl PersistentContainer::defaultDirectoryURL()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QUrl::fromLocalFile(QDir(data).filePath(QStringLiteral("Quillon")) + QLatin1Char('/'));
}

void PersistentContainer::loadPersistentStores(const LoadCompletion &completion)
{
    for (const PersistentStoreDescription &description : std::as_const(m_descriptions)) {
        // A description whose URL matches an open store is not opened twice, but its completion
        // still runs with no error.
        const bool alreadyOpen = std::any_of(m_stores->open.cbegin(), m_stores->open.cend(),
                                             [&](const auto &store) { return store->url() == description.url(); });
        std::optional<PersistenceError> error;
        if (!alreadyOpen) {
            try {
                m_stores->open.append(PersistentStore::open(description.url(), m_model));
            } catch (const PersistenceError &failure) {
                error = failure;
            }
        }
        if (completion)
            completion(description, error);
    }
}

QList<std::shared_ptr<PersistentStore>> PersistentContainer::persistentStores() const
{
    return m_stores->open;
}

} // namespace Core
