#pragma once

#include <QtGlobal>

namespace Platform {

// Token ids of multi-project contracts are the project id's decimal digits followed by
// the token's index. The index of tokenId within projectId: the decimal text of tokenId
// without a leading copy of the project id's digits and without the zeros that follow,
// read as a number (0 when nothing is left).
qint64 tokenIndexAfterProjectPrefix(qint64 tokenId, qint64 projectId);

} // namespace Platform
