#pragma once

#include "wallet/CoreContract/Project.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace CoreContract {

// Contract addresses match when their lower-cased texts are equal.
bool isEqualToContract(const QString &address, const QString &other);

// The registry of the older catalogue: ten lists by scope, the list the lookups search, and
// the lookups. Built once, on first use, from the compiled-in data; any thread may read.
namespace Projects {

// civara, then the collections in position order, collaboration and artistInResidence
// (94 entries); the `other` list is not joined.
const QList<Project> &all();

// The stored list of a scope: artistInResidence and collaboration last row first, the
// others in row order.
const QList<Project> &projects(Scope scope);
const QList<Project> &artistInResidence();
const QList<Project> &collaborations();
const QList<Project> &saltLight();
const QList<Project> &ironTide();
const QList<Project> &paleHarbor();
const QList<Project> &quietSignal();
const QList<Project> &driftEditions();
const QList<Project> &hollowReach();
const QList<Project> &civaras();
const QList<Project> &other();

// Contracts whose tokens all belong to project 0.
const QStringList &singleProjectContracts();
// The family contracts: the project number stands in front of a six-digit scoped id.
const QStringList &multiProjectContracts();

// The project number of a token: 0 on a single-project contract; on a multi-project contract
// 0 for a text of fewer than seven characters, else the text without its last six characters
// read as a decimal integer (none when it does not read); none on any other contract.
std::optional<qint64> projectId(const QString &contractAddress, const QString &tokenId);
std::optional<qint64> projectId(const QString &contractAddress, qint64 tokenId);

// The first entry of all() on the token's contract with the token's project number.
std::optional<Project> projectForToken(const QString &contractAddress, qint64 tokenId);
std::optional<Project> projectForToken(const QString &contractAddress, const QString &tokenId);

// The first entry of all() with this contract and project number.
std::optional<Project> projectForProjectId(const QString &contractAddress, qint64 projectId);

} // namespace Projects
} // namespace CoreContract
