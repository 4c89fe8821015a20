#pragma once

// Projects of the compiled-in catalogue picked for tests.

#include "catalogue/Project.h"
#include "catalogue/Projects.h"

#include <QString>

namespace QuillonTest {

// The first catalogue project that prefers its still image and the first that prefers its
// live rendition, each with the first token of its range; only projects whose first token
// leads back to them count. A project is null when the catalogue holds none of that kind.
struct PreferenceSamples
{
    Contracts::ProjectPtr still;
    QString stillToken;
    Contracts::ProjectPtr live;
    QString liveToken;
};

inline PreferenceSamples cataloguePreferenceSamples()
{
    PreferenceSamples samples;
    for (const Contracts::ProjectPtr &project : Contracts::Projects::allProjects()) {
        const QString token = QString::number(project->tokenIdFromIndex(0));
        const Contracts::ProjectPtr found = Contracts::Projects::projectForToken(project->contractAddress(), token);
        if (!found || found->projectKey() != project->projectKey())
            continue;
        if (!samples.still && project->preferredAsset() == Contracts::PreferredAsset::static_) {
            samples.still = project;
            samples.stillToken = token;
        } else if (!samples.live && project->preferredAsset() == Contracts::PreferredAsset::dynamic) {
            samples.live = project;
            samples.liveToken = token;
        }
    }
    return samples;
}

} // namespace QuillonTest
