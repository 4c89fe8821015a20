// Wallet holdings and sealed records: the scheduled and owned lists, the holdings envelope,
// encrypted wallet addresses (wallet and pairing forms) and the wallet-address reader, fed
// the input as it is and the input sealed under the key of the run.
// Properties: decoders only throw the project's errors, never crash; sealed bytes open to
// themselves; a wallet address opened from a sealed text is 42 characters beginning with "0x".
#include "FuzzSupport.h"

#include "pairing/EncryptedWalletAddress.h"
#include "platform/AesGcm.h"
#include "platform/Base64.h"
#include "platform/Error.h"
#include "wallet/CoreWallet/Encryption.h"
#include "wallet/CoreWallet/Holdings.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

void checkAddress(const QString &address, const char *where)
{
    QuillonFuzz::check(address.size() == 42 && address.startsWith(QLatin1String("0x")), where, address);
}

// Every reader of a sealed text, given one text.
void readSealedText(const QString &combined)
{
    QuillonFuzz::onlyThrows([&] {
        if (const auto sealed = CoreWallet::EncryptedWalletAddress::fromCombined(combined))
            checkAddress(sealed->decryptedAddress(), "an opened wallet address has the address form");
    });
    if (const auto sealed = Authentication::EncryptedWalletAddress::fromCombined(combined)) {
        if (const auto auth = sealed->decryptedAuth(); auth.isSuccess())
            checkAddress(auth.value().address, "an opened pairing has an address of the address form");
        if (const auto address = sealed->decryptedAddress(); address.isSuccess())
            checkAddress(address.value(), "an opened pairing address has the address form");
    }
    // Its plain forms are taken as they are (a 42-character piece before "@" is not checked
    // for "0x"); only that it never crashes is checked here.
    Authentication::WalletAddressProvider::walletAddress(combined);
}

QString sealed(const QByteArray &plain)
{
    const QByteArray key = CoreWallet::Encryption::holdingsKey();
    QuillonFuzz::check(key.size() == Platform::AesGcm::kKeySize, "the run has a key");
    const auto box = Platform::AesGcm::seal(key, Platform::AesGcm::randomNonce(), plain);
    QuillonFuzz::check(box.has_value(), "a plain text can be sealed");
    return QString::fromLatin1(Platform::Base64::encode(box->nonce) + Platform::Base64::encode(box->ciphertext)
                               + Platform::Base64::encode(box->tag));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QuillonFuzz::InputScope scope;
    const QByteArray input = QuillonFuzz::bytes(data, size);
    const QString text = QString::fromUtf8(input);

    QuillonFuzz::onlyThrows([&] { CoreWallet::scheduledItems(CoreWallet::decodeScheduledList(input)); });
    QuillonFuzz::onlyThrows([&] { CoreWallet::ownedItems(CoreWallet::decodeOwnedList(input)); });
    QuillonFuzz::onlyThrows([&] { CoreWallet::EncryptedHoldings::decode(input).decrypt(); });
    readSealedText(text);

    if (input.isEmpty())
        return 0;
    const QString combined = sealed(input);
    const QByteArray envelope = QJsonDocument(QJsonObject{{QStringLiteral("data"), combined}}).toJson();
    QByteArray opened;
    try {
        opened = CoreWallet::EncryptedHoldings::decode(envelope).decrypt();
    } catch (const Platform::Error &error) {
        QuillonFuzz::fail("a sealed envelope opens", error.message());
    }
    QuillonFuzz::check(opened == input, "sealed bytes open to themselves");
    readSealedText(combined);
    return 0;
}
