#pragma once

#include <QByteArray>
#include <optional>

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

// kNonceSize bytes from the system's cryptographic random source.
QByteArray randomNonce();

} // namespace Platform::AesGcm
