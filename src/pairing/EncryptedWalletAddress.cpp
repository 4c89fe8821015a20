/*
 * Opens wallet addresses and device payloads sealed with AES-GCM. fromCombined splits the text
 * into nonce, ciphertext and tag; decryptedAuth opens them with the key from the build setting
 * walletAddressKey and reads the JSON payload; decryptedAddress keeps only its address. Each
 * Platform::AesGcm open failure maps to one WalletDecryptionError kind. WalletAddressProvider
 * accepts plain address forms before it tries decryption, and PreviewAuthentication opens a sample
 * from the build settings; both print the reason for a failure and give none.
 */
#include "pairing/EncryptedWalletAddress.h"

#include "pairing/Console.h"
#include "pairing/JsonRecords.h"
#include "platform/AesGcm.h"
#include "platform/BuildSettings.h"


namespace Authentication {

QString WalletDecryptionError::description() const
{
    // Eight kinds give their enum case name in lower camel case; KeyUnavailable instead says what
    // to configure.
    switch (m_kind) {
    case Kind::FailedToCreateNonceData:
        return QStringLiteral("failedToCreateNonceData");
    case Kind::FailedToCreateNonce:
        return QStringLiteral("failedToCreateNonce");
    case Kind::FailedToCreateTagData:
        return QStringLiteral("failedToCreateTagData");
    case Kind::FailedToCreateCiphertextData:
        return QStringLiteral("failedToCreateCiphertextData");
    case Kind::FailedToCreateSealedBox:
        return QStringLiteral("failedToCreateSealedBox");
    case Kind::KeyUnavailable:
        return QStringLiteral("the build setting walletAddressKey is not set to a 32-byte Base64 key");
    case Kind::FailedToOpenSealedBox:
        return QStringLiteral("failedToOpenSealedBox");
    case Kind::InvalidData:
        return QStringLiteral("invalidData");
    case Kind::InvalidWalletAddress:
        return QStringLiteral("invalidWalletAddress");
    }
    // Reached only for a value outside the enum, giving an empty text.
    return {};
}

std::optional<EncryptedWalletAddress> EncryptedWalletAddress::fromCombined(const QString &combined)
{
    const auto parts = Platform::AesGcm::splitCombined(combined);
    // A text that does not split gives none; its parts are checked only when it is opened.
    if (!parts)
        return std::nullopt;
    return EncryptedWalletAddress(parts->nonce, parts->ciphertext, parts->tag);
}

std::optional<QByteArray> EncryptedWalletAddress::symmetricKey()
{
    return Platform::AesGcm::keyFromSetting(QStringLiteral("walletAddressKey"));
}

Result<EncryptedWalletAddress::Payload, WalletDecryptionError> EncryptedWalletAddress::decryptedAuth() const
{
    using Kind = WalletDecryptionError::Kind;
    using Outcome = Result<Payload, WalletDecryptionError>;
    const auto fail = [](Kind kind) { return Outcome::failure(WalletDecryptionError(kind)); };

    // A missing key is passed on as an empty key rather than checked here.
    const auto opened = Platform::AesGcm::openBase64(symmetricKey().value_or(QByteArray()), m_nonce, m_ciphertext, m_tag);
    // The result holds either an OpenFailure or the opened bytes; each failure maps to the kind
    // named after the step that failed.
    if (const auto *failure = std::get_if<Platform::AesGcm::OpenFailure>(&opened)) {
        using Failure = Platform::AesGcm::OpenFailure;
        switch (*failure) {
        case Failure::nonceNotBase64: return fail(Kind::FailedToCreateNonceData);
        case Failure::nonceSize: return fail(Kind::FailedToCreateNonce);
        case Failure::tagNotBase64: return fail(Kind::FailedToCreateTagData);
        case Failure::ciphertextNotBase64: return fail(Kind::FailedToCreateCiphertextData);
        case Failure::tagSize: return fail(Kind::FailedToCreateSealedBox);
        case Failure::keySize: return fail(Kind::KeyUnavailable);
        case Failure::authentication: return fail(Kind::FailedToOpenSealedBox);
        }
    }
    // The opened bytes must be a JSON object that Payload::fromJson reads, otherwise the result is
    // InvalidData.
    const std::optional<QJsonObject> object = JsonRecords::object(std::get<QByteArray>(opened));
    const std::optional<Payload> payload = object ? Payload::fromJson(*object) : std::nullopt;
    if (!payload)
        return fail(Kind::InvalidData);
    // The address must be exactly 42 characters and start with "0x", that is the prefix plus 40
    // characters.
    if (payload->address.size() != 42 || !payload->address.startsWith(QLatin1String("0x")))
        return fail(Kind::InvalidWalletAddress);
    return Outcome::success(*payload);
}

Result<QString, WalletDecryptionError> EncryptedWalletAddress::decryptedAddress() const
{
    const auto opened = decryptedAuth();
    // The failure kind is passed on unchanged; on success only the address is kept and the token
    // is dropped.
    if (opened.isFailure())
        return Result<QString, WalletDecryptionError>::failure(opened.error());
    return Result<QString, WalletDecryptionError>::success(opened.value().address);
}

std::optional<QString> WalletAddressProvider::walletAddress(const QString &input)
{
    QString rest = input;
    // "ethereum:" (9 characters) is stripped first, so each later form may also follow that
    // prefix.
    if (rest.startsWith(QLatin1String("ethereum:")))
        rest.remove(0, 9);
    if (rest.startsWith(QLatin1String("0x")) && rest.size() == 42)
        return rest;
    // An "address@chain" form needs exactly two non-empty pieces and a 42-character first piece.
    // Empty pieces are skipped, so "X@@1" splits like "X@1".
    const QStringList pieces = rest.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    if (pieces.size() == 2 && pieces.first().size() == 42)
        return pieces.first();
    // Anything else is tried as an encrypted address; a text that does not split gives none
    // without printing.
    const std::optional<EncryptedWalletAddress> encrypted = EncryptedWalletAddress::fromCombined(rest);
    if (!encrypted)
        return std::nullopt;
    const auto address = encrypted->decryptedAddress();
    if (address.isFailure()) {
        // The sealed text itself is not printed: it carries the account's token.
        printLine(QStringLiteral("Couldn't decrypt wallet address. ") + address.error().description());
        return std::nullopt;
    }
    return address.value();
}

std::optional<PairedDevicePayload> PreviewAuthentication::pairedDeviceAuthenticationPayload()
{
    const QString sample = Platform::BuildSettings::shared().value(QStringLiteral("previewAuthenticationSample"));
    const std::optional<EncryptedWalletAddress> encrypted = EncryptedWalletAddress::fromCombined(sample);
    // A sample that does not split prints a fixed reason instead of a WalletDecryptionError
    // description.
    if (!encrypted) {
        printLine(QStringLiteral("Preview pairing unavailable: failedToCreateEncryptedWalletAddress"));
        return std::nullopt;
    }
    const auto opened = encrypted->decryptedAuth();
    if (opened.isFailure()) {
        printLine(QStringLiteral("Preview pairing unavailable: ") + opened.error().description());
        return std::nullopt;
    }
    // Payload is already a PairedDevicePayload; the round trip through toJson and fromJson yields
    // the optional this function returns.
    return PairedDevicePayload::fromJson(opened.value().toJson());
}

} // namespace Authentication
