#pragma once

#include "foundation/legacy/LegacyEntities.h"
#include "foundation/legacy/store/PersistentContainer.h"

#include <memory>

namespace Core {

// The older module's object store "Sablewick": a container over the model "Sablewick.momd" of
// the Core bundle, on disk (shared) or in memory, and batch deletes that update its view context.
class PersistenceController
{
public:
    // The controller with the on-disk store, made once.
    static const PersistenceController &shared();

    // Loads the model (stopping the process when the bundle lacks it or it cannot be read),
    // makes the container "Sablewick" and loads its stores. A store that fails to load prints
    // "Error: <description>"; the controller then goes on without it and every operation that
    // needs it fails with PersistenceError.
    explicit PersistenceController(bool inMemory = false);

    const std::shared_ptr<PersistentContainer> &container() const { return m_container; }

    // Deletes what the request matches and removes the deleted objects from the view context.
    // A failed execution is thrown and nothing is merged. Belongs on the main thread.
    void batchDelete(BatchDeleteRequest request) const;

    // The model "Sablewick.momd" of the Core bundle.
    static std::shared_ptr<const ManagedObjectModel> loadModel();
    // In memory: points the first store description (if there is one) at "/dev/null".
    static void prepareContainer(PersistentContainer &container, bool inMemory);
    // Loads the stores, printing "Error: ..." for each that fails.
    static void loadStores(PersistentContainer &container);

private:
    std::shared_ptr<PersistentContainer> m_container;
};

} // namespace Core
