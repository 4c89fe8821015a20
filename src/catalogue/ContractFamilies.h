#pragma once

#include "catalogue/Projects.h"

#include <QString>
#include <optional>

// Addresses of the multi-project contracts on which most catalogue projects live. Each is
// "0x" and 40 hexadecimal digits in the letter case of the catalogue data; the catalogue
// compares addresses without regard to case. address() gives the address on a network:
// mainnet or sepolia, none for base and tezos.
namespace Contracts {

namespace ArtBlocksContract {
QString mainnetAddress();
}

namespace CivaraContract {
QString mainnetAddress();
QString sepoliaAddress();
std::optional<QString> address(Projects::Network network);
}

namespace VantorContract {
QString mainnetAddress();
QString sepoliaAddress();
std::optional<QString> address(Projects::Network network);
}

namespace VantorContractV3 {
QString mainnetAddress();
QString sepoliaAddress();
std::optional<QString> address(Projects::Network network);
}

namespace VantorFlexContract {
QString mainnetAddress();
QString sepoliaAddress();
std::optional<QString> address(Projects::Network network);
}

namespace VantorFlexContractV3 {
QString mainnetAddress();
QString sepoliaAddress();
std::optional<QString> address(Projects::Network network);
}

} // namespace Contracts
