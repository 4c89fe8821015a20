#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace Platform::Base64 {

// Decodes standard Base64 (alphabet A-Z a-z 0-9 + /, "=" padding to a multiple of four
// characters). Strict: any other character (whitespace and line breaks included), a
// missing or misplaced "=", or a text whose length is not a multiple of four gives none.
// The empty text decodes to empty data.
std::optional<QByteArray> decode(QByteArrayView text);
std::optional<QByteArray> decode(const QString &text);

// Standard Base64 with "=" padding.
QByteArray encode(const QByteArray &data);

} // namespace Platform::Base64
