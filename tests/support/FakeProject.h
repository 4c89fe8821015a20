#pragma once

#include "catalogue/Project.h"

namespace QuillonTest {

// A catalogue project with settable fields: for the interface's defaults on values that the
// catalogue data does not hold, and for projects the catalogue does not list.
struct FakeProject : Contracts::Project
{
    QString artist = QStringLiteral("Ada Barrow");
    QString contract = QStringLiteral("0x00000000000000000000000000000000000000aA");
    Contracts::Projects::ContractFamily family = Contracts::Projects::ContractFamily::artBlocksEcosystem;
    Contracts::Projects::Network net = Contracts::Projects::Network::ethereumMainnet;
    qint64 id = 0;
    QString name = QStringLiteral("Quiet Fields");
    Contracts::Projects::Scope scope = Contracts::Projects::Scope::other;
    Contracts::PreferredAsset preferred = Contracts::PreferredAsset::dynamic;

    QString artistName() const override { return artist; }
    QString contractAddress() const override { return contract; }
    QString typeContractAddress() const override { return contract; }
    Contracts::Projects::ContractFamily contractFamily() const override { return family; }
    Contracts::Projects::Network network() const override { return net; }
    qint64 projectId() const override { return id; }
    QString projectName() const override { return name; }
    Contracts::Projects::Scope type() const override { return scope; }
    Contracts::PreferredAsset preferredAsset() const override { return preferred; }
    std::shared_ptr<Contracts::Project> clone() const override { return std::make_shared<FakeProject>(*this); }
};

} // namespace QuillonTest
