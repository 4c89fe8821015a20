/*
 * Opens AES-GCM sealed texts with the holdings key and turns each low-level failure into a case
 * error that names the step that failed. A sealed text is first split by position into nonce,
 * ciphertext and tag. Opening reads the key setting again on every call and decodes the three
 * Base64 parts. Wallet addresses add a UTF-8 and shape check on the opened bytes. Holdings
 * envelopes are read from JSON and then go through the same split and open.
 */
#include "wallet/CoreWallet/Encryption.h"

#include "platform/AesGcm.h"
#include "platform/JsonDecoding.h"

#include <QStringDecoder>

#include <variant>

namespace CoreWallet {

namespace Encryption {

QString caseMessage(DecryptionErrorCase which)
{
    // Every case has a text; the empty text after the switch is reached only for a value outside
    // the enumeration.
    switch (which) {
    case DecryptionErrorCase::failedToCreateNonceData: return QStringLiteral("The nonce is not Base64 text");
    case DecryptionErrorCase::failedToCreateNonce: return QStringLiteral("The nonce is not 12 bytes");
    case DecryptionErrorCase::failedToCreateTagData: return QStringLiteral("The tag is not Base64 text");
    case DecryptionErrorCase::failedToCreateCiphertextData: return QStringLiteral("The ciphertext is not Base64 text");
    case DecryptionErrorCase::failedToCreateSealedBox: return QStringLiteral("The tag is not 16 bytes");
    case DecryptionErrorCase::failedToOpenSealedBox: return QStringLiteral("The sealed text does not open with the holdings key");
    }
    return {};
}

std::optional<SealedText> SealedText::split(const QString &combined)
{
    // Splitting only cuts the text by position; the Base64 and size checks wait until open().
    const auto parts = Platform::AesGcm::splitCombined(combined);
    if (!parts)
        return std::nullopt;
    return SealedText{parts->nonce, parts->ciphertext, parts->tag};
}

QByteArray holdingsKey()
{
    // A missing or malformed setting yields an empty key rather than an error, so the problem only
    // shows when something is opened.
    return Platform::AesGcm::keyFromSetting(QStringLiteral("walletAddressKey")).value_or(QByteArray());
}

QByteArray open(const QString &nonce, const QString &ciphertext, const QString &tag)
{
    using Case = DecryptionErrorCase;
    using Failure = Platform::AesGcm::OpenFailure;
    // The result holds either the plain bytes or one Failure value, and the key is fetched again
    // for each call.
    auto opened = Platform::AesGcm::openBase64(holdingsKey(), nonce, ciphertext, tag);
    if (const Failure *failure = std::get_if<Failure>(&opened)) {
        switch (*failure) {
        case Failure::nonceNotBase64: throw DecryptionError(Case::failedToCreateNonceData);
        case Failure::nonceSize: throw DecryptionError(Case::failedToCreateNonce);
        case Failure::tagNotBase64: throw DecryptionError(Case::failedToCreateTagData);
        case Failure::ciphertextNotBase64: throw DecryptionError(Case::failedToCreateCiphertextData);
        case Failure::tagSize: throw DecryptionError(Case::failedToCreateSealedBox);
        // A bad key has no case of its own, so it reuses failedToOpenSealedBox with a message that
        // points at the setting instead of the sealed text.
        case Failure::keySize:
            throw DecryptionError(Case::failedToOpenSealedBox,
                                  QStringLiteral("The build setting walletAddressKey is not a 32-byte Base64 key"));
        case Failure::authentication: throw DecryptionError(Case::failedToOpenSealedBox);
        }
        // This is reached only for a Failure value that no case names; it still throws, so no
        // bytes are ever returned after a failure.
        throw DecryptionError(Case::failedToOpenSealedBox);
    }
    // Moving out of the variant hands over the opened bytes without a copy.
    return std::get<QByteArray>(std::move(opened));
}

QByteArray SealedText::openedBytes() const
{
    return open(nonce, ciphertext, tag);
}

} // namespace Encryption

QString caseMessage(EncryptedWalletAddress::DecryptionErrorCase which)
{
    // Every case other than invalidData gets the not-an-address text.
    return which == EncryptedWalletAddress::DecryptionErrorCase::invalidData
        ? QStringLiteral("The opened wallet address is not UTF-8 text")
        : QStringLiteral("The opened text is not a wallet address");
}

std::optional<EncryptedWalletAddress> EncryptedWalletAddress::fromCombined(const QString &combined)
{
    const auto parts = Encryption::SealedText::split(combined);
    if (!parts)
        return std::nullopt;
    return EncryptedWalletAddress{*parts};
}

QString EncryptedWalletAddress::decryptedAddress() const
{
    const QByteArray opened = openedBytes();
    // A stateless decoder keeps no partial character between calls, and hasError() reports any
    // invalid UTF-8 sequence in the opened bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString address = decoder.decode(opened);
    if (decoder.hasError())
        throw DecryptionError(DecryptionErrorCase::invalidData);
    // Only length and prefix are checked: 42 characters means "0x" plus 40 more, and those 40 are
    // not tested for hex digits.
    if (address.size() != 42 || !address.startsWith(QLatin1String("0x")))
        throw DecryptionError(DecryptionErrorCase::invalidWalletAddress);
    return address;
}

QString caseMessage(EncryptedHoldings::DecodingErrorCase which)
{
    return which == EncryptedHoldings::DecodingErrorCase::missingData
        ? QStringLiteral("The holdings envelope has no data")
        : QStringLiteral("The holdings envelope's data is too short");
}

EncryptedHoldings EncryptedHoldings::decode(const QJsonValue &value)
{
    // The top-level path is empty and the data text's path is ["data"], so decoding errors name
    // where they happened.
    const QJsonObject object = Platform::Json::object(value, {});
    const QString data = Platform::Json::string(Platform::Json::member(object, QStringLiteral("data"), {}),
                                                {QStringLiteral("data")});
    const auto parts = Encryption::SealedText::split(data);
    // A data text too short to hold nonce, tag and one ciphertext character is reported as
    // invalidDataLength, not as a JSON error.
    if (!parts)
        throw DecodingError(DecodingErrorCase::invalidDataLength);
    return EncryptedHoldings{*parts};
}

EncryptedHoldings EncryptedHoldings::decode(const QByteArray &json)
{
    // Parse errors from Platform::Json::parse pass through unchanged before any envelope check
    // runs.
    return decode(Platform::Json::parse(json));
}

QByteArray EncryptedHoldings::decrypt() const
{
    return openedBytes();
}

} // namespace CoreWallet
