#pragma once

#include <QString>
#include <optional>

// Decimal numbers in machine text: ASCII digits only, never the user's locale.
namespace Contracts::DecimalText {

// An optional single "+" or "-" followed by one or more ASCII digits and nothing else,
// whose value fits a signed 64-bit integer; none for anything else.
std::optional<qint64> readInteger(QStringView text);

// The decimal text of value with its digits padded on the left with zeros to at least
// minimumDigits digits; a minus sign stays in front ("-000005").
QString padded(qint64 value, int minimumDigits);

} // namespace Contracts::DecimalText
