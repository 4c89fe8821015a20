/*
 * Builds the older module's object store in four steps. It loads the model from the bundle, makes
 * a container named Sablewick over it, optionally points the first store description at /dev/null
 * for memory-only use, and loads the stores. The descriptions are changed before the stores load.
 * batchDelete runs a delete on the view context and then merges the deleted object ids back into
 * that context.
 */
#include "foundation/legacy/PersistenceController.h"

#include "foundation/legacy/Bundle.h"

#include <QTextStream>
#include <QtGlobal>

namespace Core {

const PersistenceController &PersistenceController::shared()
{
    // Built once, on the first call, with the on-disk store; C++ guarantees this static is
    // initialised only once, even with concurrent callers.
    static const PersistenceController controller(false);
    return controller;
}

std::shared_ptr<const ManagedObjectModel> PersistenceController::loadModel()
{
    const std::optional<QUrl> url = Bundle::module().urlForResource(QStringLiteral("Sablewick"), QStringLiteral("momd"));
    // qFatal ends the process, so past these checks the model is never null.
    if (!url)
        qFatal("Error loading model from bundle");
    auto model = ManagedObjectModel::fromFile(Bundle::filePath(*url));
    if (!model)
        qFatal("Error initializing model from: %s", qPrintable(url->toString()));
    return model;
}

void PersistenceController::prepareContainer(PersistentContainer &container, bool inMemory)
{
    QList<PersistentStoreDescription> descriptions = container.persistentStoreDescriptions();
    // The list is a copy, so a change takes effect only once it is set back on the container.
    if (!inMemory || descriptions.isEmpty())
        return;
    // Only the first description changes; any others keep their own addresses.
    descriptions.first().setUrl(QUrl::fromLocalFile(QStringLiteral("/dev/null")));
    container.setPersistentStoreDescriptions(descriptions);
}

void PersistenceController::loadStores(PersistentContainer &container)
{
    // The callback only prints the error; a store that fails leaves the container running without
    // it.
    container.loadPersistentStores([](const PersistentStoreDescription &, const std::optional<PersistenceError> &error) {
        if (error) {
            QTextStream out(stdout);
            out << "Error: " << error->localizedDescription() << Qt::endl;
        }
    });
}

PersistenceController::PersistenceController(bool inMemory)
    : m_container(std::make_shared<PersistentContainer>(QStringLiteral("Sablewick"), loadModel()))
{
    prepareContainer(*m_container, inMemory);
    loadStores(*m_container);
}

void PersistenceController::batchDelete(BatchDeleteRequest request) const
{
    // Asking for object ids is what lets the merge below name the deleted objects.
    request.setResultType(BatchDeleteRequest::ResultType::objectIDs);
    ManagedObjectContext *context = m_container->viewContext();
    const BatchDeleteResult result = context->execute(request);
    // When the result holds no id list, an empty deletion list is merged.
    const QList<ManagedObjectID> deleted = result.objectIDs().value_or(QList<ManagedObjectID>());
    // Passing the ids under the deletion key lets the view context drop its own copies of the
    // deleted objects.
    ManagedObjectContext::mergeChangesFromRemoteContextSave({{deletedObjectsKey, deleted}}, {context});
}

} // namespace Core
