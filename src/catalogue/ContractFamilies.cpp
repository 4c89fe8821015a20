/*
 * Answers contract addresses from the catalogue's contract-namespace table, looked up by namespace
 * name at every call. A macro generates the mainnet, sepolia and per-network getters for each
 * multi-network namespace, while ArtBlocksContract has only a mainnet getter.
 */
#include "catalogue/ContractFamilies.h"

#include "catalogue/CatalogueData.h"

namespace Contracts {

namespace {

CatalogueData::ContractNamespace contractNamespace(const char *name)
{
    // A name missing from the table yields a default ContractNamespace whose addresses are empty
    // strings, not an error.
    return CatalogueData::shared().contractNamespaces.value(QLatin1String(name));
}

std::optional<QString> addressOn(const char *name, Projects::Network network)
{
    // Base mainnet and Tezos give none. On mainnet or Sepolia, a namespace without an entry gives
    // an empty string rather than none.
    switch (network) {
    case Projects::Network::ethereumMainnet:
        return contractNamespace(name).mainnetAddress;
    case Projects::Network::ethereumSepolia:
        return contractNamespace(name).sepoliaAddress;
    case Projects::Network::baseMainnet:
    case Projects::Network::tezos:
        break;
    }
    return std::nullopt;
}

} // namespace

// #Name turns the namespace's own name into the lookup key, so each generated namespace must match
// a key of contractNamespaces in the data.
#define QUILLON_CONTRACT_NAMESPACE(Name)                                                            \
    namespace Name {                                                                                \
    QString mainnetAddress() { return contractNamespace(#Name).mainnetAddress; }                    \
    QString sepoliaAddress() { return contractNamespace(#Name).sepoliaAddress; }                    \
    std::optional<QString> address(Projects::Network network) { return addressOn(#Name, network); } \
    }

namespace ArtBlocksContract {
QString mainnetAddress() { return contractNamespace("ArtBlocksContract").mainnetAddress; }
}

QUILLON_CONTRACT_NAMESPACE(CivaraContract)
QUILLON_CONTRACT_NAMESPACE(VantorContract)
QUILLON_CONTRACT_NAMESPACE(VantorContractV3)
QUILLON_CONTRACT_NAMESPACE(VantorFlexContract)
QUILLON_CONTRACT_NAMESPACE(VantorFlexContractV3)

#undef QUILLON_CONTRACT_NAMESPACE

} // namespace Contracts
