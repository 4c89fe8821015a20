#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

namespace Platform::AesGcm {

// AES-256-GCM through OpenSSL, with the usual sizes: a 32-byte key, a 12-byte nonce and a
// 16-byte tag. Stateless and safe from any thread.
inline constexpr qsizetype kKeySize = 32;
inline constexpr qsizetype kNonceSize = 12;
inline constexpr qsizetype kTagSize = 16;

struct SealedBox
{
    QByteArray nonce;      // kNonceSize bytes
    QByteArray ciphertext; // as long as the plain text
    QByteArray tag;        // kTagSize bytes
};

// Opens a sealed box: the plain text, or none when a size is wrong or the box does not
// authenticate under the key (wrong key, or nonce, ciphertext, tag or additional data altered).
std::optional<QByteArray> open(const QByteArray &key, const SealedBox &box, const QByteArray &additionalData = {});

// Seals a plain text under the key and nonce; none when a size is wrong or the cipher fails.
// A nonce must never be used twice with the same key: pass randomNonce().
std::optional<SealedBox> seal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plainText,
                              const QByteArray &additionalData = {});

// Why a box written as Base64 texts did not open, in the order the checks run.
enum class OpenFailure {
    nonceNotBase64,      // the nonce text is not strict Base64
    nonceSize,           // the nonce is not kNonceSize bytes
    tagNotBase64,        // the tag text is not strict Base64
    ciphertextNotBase64, // the ciphertext text is not strict Base64
    tagSize,             // the tag is not kTagSize bytes
    keySize,             // the key is not kKeySize bytes (an unset key is empty)
    authentication,      // wrong key, or a part altered
};

// Opens a box whose three parts are Base64 texts (no additional data), checking them in the
// order of OpenFailure: either the plain text or the first check that failed.
std::variant<QByteArray, OpenFailure> openBase64(const QByteArray &key, const QString &nonce,
                                                 const QString &ciphertext, const QString &tag);

// A key kept as a setting of the build: the setting's text decoded from strict Base64; none
// when the setting is unset or does not hold exactly kKeySize bytes. Read anew at each call.
std::optional<QByteArray> keyFromSetting(const QString &settingName);

// The three Base64 texts of a box written end to end: the nonce's 16 characters, the
// ciphertext (at least one character), the tag's 24 characters.
struct CombinedTexts
{
    QString nonce;
    QString ciphertext;
    QString tag;
};
inline constexpr qsizetype kCombinedNonceLength = 16;
inline constexpr qsizetype kCombinedTagLength = 24;
inline constexpr qsizetype kCombinedMinimumLength = kCombinedNonceLength + 1 + kCombinedTagLength;

// Splits such a text into its three parts; none when it is shorter than
// kCombinedMinimumLength. The parts are not checked here (openBase64 does that).
std::optional<CombinedTexts> splitCombined(const QString &combined);

// kNonceSize bytes from the system's cryptographic random source.
QByteArray randomNonce();

} // namespace Platform::AesGcm
