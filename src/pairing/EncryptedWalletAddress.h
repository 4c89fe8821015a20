#pragma once

#include "platform/AesGcm.h"

#include "pairing/PairedDevicePayload.h"
#include "pairing/Result.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace Authentication {

// Why an encrypted wallet address did not open. The kinds are in the order of the opening
// steps; the first step that fails decides.
class WalletDecryptionError
{
public:
    enum class Kind {
        FailedToCreateNonceData,      // the nonce is not Base64
        FailedToCreateNonce,          // the nonce is not 12 bytes
        FailedToCreateTagData,        // the tag is not Base64
        FailedToCreateCiphertextData, // the ciphertext is not Base64
        FailedToCreateSealedBox,      // the tag is not 16 bytes
        KeyUnavailable,               // the build setting "walletAddressKey" is unset or not a 32-byte key
        FailedToOpenSealedBox,        // wrong key, or a part was altered
        InvalidData,                  // the opened bytes are not {"address", "token"}
        InvalidWalletAddress,         // the address is not 42 characters beginning with "0x"
    };

    explicit WalletDecryptionError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    // The case name ("failedToOpenSealedBox", ...), or for KeyUnavailable what to set up.
    QString description() const;

    friend bool operator==(const WalletDecryptionError &a, const WalletDecryptionError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

// A wallet address and token sealed with AES-256-GCM under the wallet-address key, written
// as one text: Base64 nonce (16 characters), ciphertext (at least 1), tag (24 characters).
class EncryptedWalletAddress
{
public:
    using Payload = PairedDevicePayload;
    using DecryptionError = WalletDecryptionError;

    static constexpr qsizetype kNonceLength = Platform::AesGcm::kCombinedNonceLength;
    static constexpr qsizetype kTagLength = Platform::AesGcm::kCombinedTagLength;
    static constexpr qsizetype kMinimumLength = Platform::AesGcm::kCombinedMinimumLength;

    // Splits the text into its three parts; none when it is shorter than 41 characters.
    // The parts are not checked here.
    static std::optional<EncryptedWalletAddress> fromCombined(const QString &combined);

    const QString &nonce() const { return m_nonce; }
    const QString &ciphertext() const { return m_ciphertext; }
    const QString &tag() const { return m_tag; }

    // Opens it with the wallet-address key and checks the address.
    Result<Payload, DecryptionError> decryptedAuth() const;
    Result<QString, DecryptionError> decryptedAddress() const;

    // The key of the build setting "walletAddressKey" (44 Base64 characters); none when unset
    // or not 32 bytes.
    static std::optional<QByteArray> symmetricKey();

private:
    EncryptedWalletAddress(QString nonce, QString ciphertext, QString tag)
        : m_nonce(std::move(nonce)), m_ciphertext(std::move(ciphertext)), m_tag(std::move(tag))
    {
    }

    QString m_nonce;
    QString m_ciphertext;
    QString m_tag;
};

namespace WalletAddressProvider {

// The wallet address named by an input text: a plain "0x" address of 42 characters, the
// same behind "ethereum:", an address followed by "@" and a chain id, or an encrypted
// address. None otherwise; an encrypted address that does not open prints
// "Couldn't decrypt wallet address. " and the reason (never the input).
std::optional<QString> walletAddress(const QString &input);

} // namespace WalletAddressProvider

namespace PreviewAuthentication {

// The sample device pairing for previews, opened from the build setting
// "previewAuthenticationSample"; none (with a printed reason) when unset or unreadable.
std::optional<PairedDevicePayload> pairedDeviceAuthenticationPayload();

} // namespace PreviewAuthentication

} // namespace Authentication
