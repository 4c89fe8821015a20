/*
 * Seals and opens AES-256-GCM boxes through OpenSSL's EVP interface, and offers helpers for boxes
 * written as Base64 text, for keys kept in build settings and for random nonces. seal and open
 * take the same steps in the same order: check the sizes, create a context that ContextDeleter
 * frees on every return, choose the cipher, set the nonce length, give the key and nonce, pass any
 * additional data, process the body, then handle the tag. Any failing step gives none. openBase64
 * decodes the three texts and checks them before calling open, so the caller learns which check
 * failed, and splitCombined cuts a single text into those three parts.
 */
#include "platform/AesGcm.h"

#include "platform/Base64.h"
#include "platform/BuildSettings.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace Platform::AesGcm {

namespace {

struct ContextDeleter
{
    // Frees the context when Context goes out of scope, so each early return in open and seal
    // releases it.
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

bool sizesFit(const QByteArray &key, const QByteArray &nonce)
{
    // open and seal call this before passing raw pointers to OpenSSL, which reads a fixed number
    // of key and nonce bytes from them.
    return key.size() == kKeySize && nonce.size() == kNonceSize;
}

} // namespace

std::optional<QByteArray> open(const QByteArray &key, const SealedBox &box, const QByteArray &additionalData)
{
    if (!sizesFit(key, box.nonce) || box.tag.size() != kTagSize)
        return std::nullopt;
    Context context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::nullopt;
    int length = 0;
    // GCM adds no padding, so the plain text is exactly as long as the ciphertext and the buffer
    // can be sized before decrypting.
    QByteArray plain(box.ciphertext.size(), Qt::Uninitialized);
    // The cipher is chosen first without a key, so the nonce length can be set before the key and
    // nonce are supplied in the second init call.
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(box.nonce)) != 1)
        return std::nullopt;
    // A null output buffer marks these bytes as additional data: they are authenticated but not
    // decrypted. When there is none, the call is skipped.
    if (!additionalData.isEmpty()
        && EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(additionalData), int(additionalData.size())) != 1)
        return std::nullopt;
    int written = 0;
    // An empty ciphertext skips the update, and written stays 0.
    if (!box.ciphertext.isEmpty()) {
        if (EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(plain.data()), &length,
                              bytes(box.ciphertext), int(box.ciphertext.size()))
            != 1)
            return std::nullopt;
        written = length;
    }
    QByteArray tag = box.tag; // the control call takes a non-const pointer
    // The expected tag has to be set before DecryptFinal_ex, because that call is where it is
    // compared.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag.data()) != 1)
        return std::nullopt;
    // Output from the final call goes after the bytes already written; length is reused to hold
    // its count.
    if (EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(plain.data()) + written, &length) != 1)
        return std::nullopt; // authentication failed
    // Cuts the buffer down to the bytes OpenSSL reported, written plus what the final call
    // produced.
    plain.truncate(written + length);
    return plain;
}

std::optional<SealedBox> seal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plainText,
                              const QByteArray &additionalData)
{
    if (!sizesFit(key, nonce))
        return std::nullopt;
    Context context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::nullopt;
    int length = 0;
    // The nonce is copied into the box. The ciphertext buffer is as long as the plain text, and
    // the tag buffer is kTagSize bytes for the GET_TAG call below to fill.
    SealedBox box{nonce, QByteArray(plainText.size(), Qt::Uninitialized), QByteArray(kTagSize, Qt::Uninitialized)};
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;
    if (!additionalData.isEmpty()
        && EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(additionalData), int(additionalData.size())) != 1)
        return std::nullopt;
    int written = 0;
    if (!plainText.isEmpty()) {
        if (EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char *>(box.ciphertext.data()), &length,
                              bytes(plainText), int(plainText.size()))
            != 1)
            return std::nullopt;
        written = length;
    }
    // The tag is only computed at finalisation, so this has to come before GET_TAG.
    if (EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(box.ciphertext.data()) + written, &length) != 1)
        return std::nullopt;
    // Cut to written plus the final call's length, as in open.
    box.ciphertext.truncate(written + length);
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), box.tag.data()) != 1)
        return std::nullopt;
    return box;
}

// The checks run in the same order as OpenFailure: the nonce is decoded and its size checked, then
// the tag and the ciphertext are decoded, and only after that are the tag's size and the key's
// size checked. A malformed box is therefore reported before an unset key is.
std::variant<QByteArray, OpenFailure> openBase64(const QByteArray &key, const QString &nonce,
                                                 const QString &ciphertext, const QString &tag)
{
    const std::optional<QByteArray> nonceData = Base64::decode(nonce);
    if (!nonceData)
        return OpenFailure::nonceNotBase64;
    if (nonceData->size() != kNonceSize)
        return OpenFailure::nonceSize;
    const std::optional<QByteArray> tagData = Base64::decode(tag);
    if (!tagData)
        return OpenFailure::tagNotBase64;
    const std::optional<QByteArray> ciphertextData = Base64::decode(ciphertext);
    if (!ciphertextData)
        return OpenFailure::ciphertextNotBase64;
    if (tagData->size() != kTagSize)
        return OpenFailure::tagSize;
    if (key.size() != kKeySize)
        return OpenFailure::keySize;
    // No additional data is passed, so a box sealed with additional data fails here as
    // authentication.
    std::optional<QByteArray> opened = open(key, {*nonceData, *ciphertextData, *tagData});
    if (!opened)
        return OpenFailure::authentication;
    return std::move(*opened);
}

std::optional<QByteArray> keyFromSetting(const QString &settingName)
{
    // An unset setting reads as an empty text, which decodes to empty data and then fails the size
    // check.
    std::optional<QByteArray> key = Base64::decode(BuildSettings::shared().value(settingName));
    if (!key || key->size() != kKeySize)
        return std::nullopt;
    return key;
}

// The nonce takes 16 characters because 12 bytes are 16 Base64 characters, and the tag takes 24
// because 16 bytes are 24 with padding. A 50-character text splits as 16 + 10 + 24; a 40-character
// text gives none.
std::optional<CombinedTexts> splitCombined(const QString &combined)
{
    if (combined.size() < kCombinedMinimumLength)
        return std::nullopt;
    return CombinedTexts{combined.left(kCombinedNonceLength),
                         combined.mid(kCombinedNonceLength, combined.size() - kCombinedNonceLength - kCombinedTagLength),
                         combined.right(kCombinedTagLength)};
}

QByteArray randomNonce()
{
    QByteArray nonce(kNonceSize, Qt::Uninitialized);
    // Throws instead of returning, so a failed random source can never hand back an uninitialised
    // buffer as a nonce.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), int(kNonceSize)) != 1)
        throw std::runtime_error("the system's random source failed");
    return nonce;
}

} // namespace Platform::AesGcm
