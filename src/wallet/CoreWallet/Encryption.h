#pragma once

#include "platform/AesGcm.h"

#include "wallet/CoreWallet/CaseError.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <optional>

// The wallet-holdings client: the service's scheduled and owned holdings of a wallet,
// mapped onto the older project catalogue (CoreContract).
namespace CoreWallet {

namespace Encryption {

// One per opening step of a sealed text, in the order the steps run.
enum class DecryptionErrorCase {
    failedToCreateNonceData,
    failedToCreateNonce,
    failedToCreateTagData,
    failedToCreateCiphertextData,
    failedToCreateSealedBox,
    failedToOpenSealedBox,
};
QString caseMessage(DecryptionErrorCase which);
using DecryptionError = CaseError<DecryptionErrorCase>;

// A sealed text: three Base64 texts laid end to end, the nonce the first 16 characters,
// the tag the last 24, the ciphertext (at least one character) between them.
struct SealedText
{
    QString nonce;
    QString ciphertext;
    QString tag;

    static constexpr qsizetype minimumLength = Platform::AesGcm::kCombinedMinimumLength;
    // None for a text shorter than 41 characters; the parts need not be Base64 yet.
    static std::optional<SealedText> split(const QString &combined);
    QString combined() const { return nonce + ciphertext + tag; }
    // The opened bytes: open() of the three parts.
    QByteArray openedBytes() const;
};

// Opens the parts with the holdings key (AES-256-GCM, no additional data) and returns the
// plain bytes. Throws DecryptionError for the first step that fails; a key setting that is
// not 32 bytes of Base64 opens nothing (failedToOpenSealedBox).
QByteArray open(const QString &nonce, const QString &ciphertext, const QString &tag);

// The holdings key: the setting "walletAddressKey" (the one key of every encrypted wallet
// address and holdings envelope) decoded from Base64; empty when it is not 32 bytes.
QByteArray holdingsKey();

} // namespace Encryption

// A wallet address sealed in the string form; the sealed content is the address text.
class EncryptedWalletAddress : public Encryption::SealedText
{
public:
    enum class DecryptionErrorCase { invalidData, invalidWalletAddress };
    using DecryptionError = CaseError<DecryptionErrorCase>;

    // None for a text shorter than 41 characters.
    static std::optional<EncryptedWalletAddress> fromCombined(const QString &combined);

    // The opened address: UTF-8 text of exactly 42 characters beginning with "0x". Throws
    // Encryption::DecryptionError or EncryptedWalletAddress::DecryptionError.
    QString decryptedAddress() const;
};

QString caseMessage(EncryptedWalletAddress::DecryptionErrorCase which);

// The envelope of the scheduled list: {"data": <sealed text>}.
class EncryptedHoldings : public Encryption::SealedText
{
public:
    // missingData is part of the vocabulary; a missing "data" is reported as the JSON
    // reader's keyNotFound instead.
    enum class DecodingErrorCase { missingData, invalidDataLength };
    using DecodingError = CaseError<DecodingErrorCase>;

    // Reads the envelope; throws Platform::DecodingError (not an object, "data" missing or
    // not a text) or DecodingError::invalidDataLength (40 characters or fewer).
    static EncryptedHoldings decode(const QJsonValue &value);
    static EncryptedHoldings decode(const QByteArray &json);

    // The opened bytes (the JSON text of the scheduled list); throws Encryption::DecryptionError.
    QByteArray decrypt() const;
};

QString caseMessage(EncryptedHoldings::DecodingErrorCase which);

} // namespace CoreWallet
