#pragma once

#include "foundation/legacy/store/ManagedObjectContext.h"
#include "foundation/legacy/store/ManagedObjectModel.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace Core {

class PersistentStore;

// Where one store of a container lies. The file URL of "/dev/null" stands for a store in memory.
class PersistentStoreDescription
{
public:
    PersistentStoreDescription() = default;
    explicit PersistentStoreDescription(QUrl url) : m_url(std::move(url)) {}

    const QUrl &url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }
    // The store's kind; only "SQLite" is known.
    QString type() const { return QStringLiteral("SQLite"); }

    bool operator==(const PersistentStoreDescription &) const = default;

private:
    QUrl m_url;
};

// A model, its stores and the view context that works on them. The stores are opened by
// loadPersistentStores(); until one is open every operation of the view context that needs a
// store fails with PersistenceError (storeNotLoaded). Objects are kept in the first store
// that loaded.
class PersistentContainer
{
public:
    // One store description: "<name>.sqlite" in defaultDirectoryURL().
    PersistentContainer(QString name, std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentContainer();

    PersistentContainer(const PersistentContainer &) = delete;
    PersistentContainer &operator=(const PersistentContainer &) = delete;

    // The application's data folder: $XDG_DATA_HOME/Quillon.
    static QUrl defaultDirectoryURL();

    const QString &name() const { return m_name; }
    const std::shared_ptr<const ManagedObjectModel> &managedObjectModel() const { return m_model; }

    // Changes take effect at the following load.
    const QList<PersistentStoreDescription> &persistentStoreDescriptions() const { return m_descriptions; }
    void setPersistentStoreDescriptions(const QList<PersistentStoreDescription> &descriptions) { m_descriptions = descriptions; }

    using LoadCompletion = std::function<void(const PersistentStoreDescription &, const std::optional<PersistenceError> &)>;
    // Opens every described store not open yet; the completion is called once per store
    // with its error or none.
    void loadPersistentStores(const LoadCompletion &completion);

    // The stores that opened, in the order of their descriptions.
    QList<std::shared_ptr<PersistentStore>> persistentStores() const;

    // The same context on every call.
    ManagedObjectContext *viewContext() const { return m_viewContext.get(); }

private:
    struct Stores;

    QString m_name;
    std::shared_ptr<const ManagedObjectModel> m_model;
    QList<PersistentStoreDescription> m_descriptions;
    std::shared_ptr<Stores> m_stores;
    std::unique_ptr<ManagedObjectContext> m_viewContext;
};

} // namespace Core
