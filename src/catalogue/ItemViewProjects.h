#pragma once

#include "catalogue/Project.h"

#include <array>

// The five catalogue rows for which the item view builds special layouts. Each call
// constructs a new value of the row's catalogue type; the item view compares its
// projectKey() with the key of the item's project.
namespace Contracts::ItemViewProjects {

// Entry 1: a project of the civara scope (image over a background from its corner pixel).
ProjectPtr cornerEdgeBackgroundProject();
// Entry 2: web page that only reports its loading.
ProjectPtr notifyOnlyProject();
// Entry 3: web page that gets an orientation key press.
ProjectPtr orientationKeyProject();
// Entry 4: web page that gets a click at a fixed point.
ProjectPtr pointClickProject();
// Entry 5: a second web page that only reports its loading.
ProjectPtr secondNotifyOnlyProject();

// The five in entry order (1 to 5).
std::array<ProjectPtr, 5> all();

} // namespace Contracts::ItemViewProjects
