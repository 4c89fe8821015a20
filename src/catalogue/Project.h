#pragma once

#include "catalogue/Projects.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace Contracts {

// The token id of the token with this index in a project of a multi-project contract:
// the project id's digits followed by the index written with at least six digits
// (project 14, index 5 -> 14000005). Project id 0 gives the index itself; a result that
// cannot be formed (a negative index, a value out of range) falls back to the index.
qint64 tokenIdFromIndex(qint64 index, qint64 projectId);

// One on-chain art project of the catalogue. Values are immutable (but for the two fields
// of a Highlight project, changeable on the holder's own copy) and may be read from any
// thread.
//
// Members marked "type-level" answer from constants of the project's catalogue type and
// never from the value's own fields.
class Project
{
public:
    virtual ~Project() = default;

    virtual QString artistName() const = 0;
    virtual QString contractAddress() const = 0;
    // Type-level: the catalogue type's contract address (same text as contractAddress()).
    virtual QString typeContractAddress() const = 0;
    virtual Projects::ContractFamily contractFamily() const = 0;
    virtual Projects::Network network() const = 0;
    // Type-level: the catalogue type's network; ethereumMainnet unless the type states another.
    virtual Projects::Network typeNetwork() const { return Projects::Network::ethereumMainnet; }
    virtual qint64 projectId() const = 0;
    virtual QString projectName() const = 0;
    virtual Projects::Scope type() const = 0;
    virtual PreferredAsset preferredAsset() const = 0;

    // An image or video standing for the whole project, chosen by contract family; none for
    // a contract without a preview.
    virtual std::optional<QUrl> previewUrl() const;
    // The token's index within the project (the project id prefix and leading zeros removed).
    virtual qint64 tokenIndex(qint64 tokenId) const;
    // The token ids of the given indexes, same length and order.
    virtual QList<qint64> tokenIds(const QList<qint64> &indexes) const;

    // contractAddress "_" projectId "_" projectName "_" artistName, nothing escaped or trimmed.
    // Projects have no equality of their own; the key is their identity.
    QString projectKey() const;
    // tokenIdFromIndex(index, projectId()).
    qint64 tokenIdFromIndex(qint64 index) const;

    // An independent copy of this value.
    virtual std::shared_ptr<Project> clone() const = 0;

protected:
    Project() = default;
    Project(const Project &) = default;
    Project &operator=(const Project &) = default;
};

} // namespace Contracts
