#pragma once

// Sealing helpers for the holdings tests: a holdings key made for the test run and texts
// sealed in the string form under it (or under another key).
#include "platform/AesGcm.h"
#include "platform/Base64.h"
#include "support/BuildSettingOverride.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

namespace WalletTest {

inline QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// The key of this test run, installed as the holdings key setting.
inline const QByteArray &installTestKey()
{
    static const QByteArray key = randomBytes(32);
    QuillonTest::setBuildSetting(QStringLiteral("walletAddressKey"), Platform::Base64::encode(key));
    return key;
}

// The string form: Base64 nonce (16), ciphertext, tag (24).
inline QString seal(const QByteArray &plain, const QByteArray &key)
{
    const auto box = Platform::AesGcm::seal(key, Platform::AesGcm::randomNonce(), plain);
    return QString::fromLatin1(Platform::Base64::encode(box->nonce) + Platform::Base64::encode(box->ciphertext)
                               + Platform::Base64::encode(box->tag));
}

inline QByteArray envelope(const QString &data)
{
    return QByteArray(R"({"data": ")") + data.toUtf8() + QByteArray(R"("})");
}

} // namespace WalletTest
