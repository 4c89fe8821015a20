/*
 * Builds fresh project values for the five item-view rows named in the catalogue data, each
 * through CatalogueProject::init.
 */
#include "catalogue/ItemViewProjects.h"

#include "catalogue/CatalogueData.h"
#include "catalogue/CatalogueProject.h"

namespace Contracts::ItemViewProjects {

namespace {

ProjectPtr row(int entry)
{
    // std::array::at throws for an entry outside 0 to 4. An empty slot, as in an empty catalogue,
    // gives nullptr.
    const auto &type = CatalogueData::shared().itemViewRows.at(size_t(entry));
    if (!type)
        return nullptr;
    return CatalogueProject::init(type->name);
}

} // namespace

ProjectPtr cornerEdgeBackgroundProject() { return row(0); }
ProjectPtr notifyOnlyProject() { return row(1); }
ProjectPtr orientationKeyProject() { return row(2); }
ProjectPtr pointClickProject() { return row(3); }
ProjectPtr secondNotifyOnlyProject() { return row(4); }

std::array<ProjectPtr, 5> all()
{
    // Each call builds new values, and rows missing from the data come back null.
    return {row(0), row(1), row(2), row(3), row(4)};
}

} // namespace Contracts::ItemViewProjects
