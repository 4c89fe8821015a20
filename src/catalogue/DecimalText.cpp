/*
 * Parses and formats decimal integers using ASCII digits only, independent of the user's locale.
 */
#include "catalogue/DecimalText.h"

#include <limits>

namespace Contracts::DecimalText {

std::optional<qint64> readInteger(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        i = 1;
    }
    // A lone sign or empty text has no digits and gives none.
    if (i >= text.size())
        return std::nullopt;
    // Accumulate as a negative number so that the minimum value fits.
    qint64 value = 0;
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // The division rounds toward zero, so value * 10 - digit cannot drop below the minimum.
        // For "-9223372036854775808", the last step has value -922337203685477580 and digit 8,
        // meets the bound exactly, and ends at the minimum.
        if (value < (minimum + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // "9223372036854775808" without a minus sign reaches the minimum, which has no positive
        // counterpart, so it gives none.
        if (value == minimum)
            return std::nullopt;
        return -value;
    }
    return value;
}

QString padded(qint64 value, int minimumDigits)
{
    QString digits = QString::number(value);
    QString sign;
    if (digits.startsWith(QLatin1Char('-'))) {
        sign = QStringLiteral("-");
        digits.remove(0, 1);
    }
    // padded(-5, 6) gives "-000005"; digits already at least minimumDigits long are left
    // unchanged.
    if (digits.size() < minimumDigits)
        digits.prepend(QString(minimumDigits - digits.size(), QLatin1Char('0')));
    return sign + digits;
}

} // namespace Contracts::DecimalText
