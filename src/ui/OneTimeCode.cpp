/*
 * Cleans the text typed into the one-time code field and tells each of its boxes what to show.
 */
#include "ui/OneTimeCode.h"

namespace UI {

QString OneTimeCode::limitText(const QString &text, int limit)
{
    return text.size() > limit ? text.left(limit) : text;
}

QString OneTimeCode::digitsOnly(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        // Only ASCII digits pass, so "12-34 56789" sanitizes to "123456".
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return digits;
}

QString OneTimeCode::sanitized(const QString &text)
{
    return limitText(digitsOnly(text), length);
}

QString OneTimeCode::character(const QString &code, int index)
{
    return index >= 0 && index < code.size() ? QString(code.at(index)) : QString();
}

qreal OneTimeCode::barOpacity(const QString &code, int index)
{
    // A negative index always gives 0.
    return code.size() > index ? 0.0 : 1.0;
}

} // namespace UI
