/*
 * Decodes standard Base64 strictly and encodes it. The byte-view overload checks the length, the
 * padding and every character before Qt's decoder runs, with decoding errors set to abort; the
 * QString overload turns away non-ASCII text first and then converts it to bytes and calls the
 * byte-view overload.
 */
#include "platform/Base64.h"

namespace Platform::Base64 {

namespace {

bool isAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

std::optional<QByteArray> decode(QByteArrayView text)
{
    const qsizetype size = text.size();
    if (size % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    // Counts trailing padding: "ab==" gives 2 and "abc=" gives 1. Any "=" further in falls inside
    // the loop below and fails, as in "a=b=".
    if (size > 0 && text.at(size - 1) == '=')
        padding = (size > 1 && text.at(size - 2) == '=') ? 2 : 1;
    for (qsizetype i = 0; i < size - padding; ++i) {
        if (!isAlphabet(text.at(i)))
            return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::Base64Encoding
                                                                               | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QByteArray> decode(const QString &text)
{
    for (const QChar c : text) {
        // Non-ASCII text is turned away before toLatin1, so only single-byte characters reach the
        // byte checks.
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    return decode(QByteArrayView(text.toLatin1()));
}

QByteArray encode(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64Encoding);
}

} // namespace Platform::Base64
