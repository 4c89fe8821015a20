#pragma once

#include <QString>
#include <QStringList>

namespace Core {

// A text of `count` decimal digits, each drawn uniformly from 1 to 9 (never 0) from the
// system's random source. A count of 0 or less gives the empty text.
QString randomDigits(int count);

// The text split into user-perceived characters (extended grapheme clusters).
QStringList graphemeClusters(const QString &text);

// Whether `text` begins with `prefix`, compared character by character (grapheme clusters,
// canonically equivalent forms count as equal).
bool hasCharacterPrefix(const QString &text, const QString &prefix);

// The text without `prefix` when it begins with it (as hasCharacterPrefix tells), else the
// text unchanged. The empty prefix leaves the text unchanged.
QString droppingPrefix(const QString &text, const QString &prefix);

// The text without its last `count` characters (grapheme clusters); empty when it has no more.
QString droppingLastCharacters(const QString &text, int count);

inline bool isNotEmpty(const QString &text) { return !text.isEmpty(); }

// Decimal digits in ASCII, with a minus sign when negative.
QString stringValue(qint64 value);

struct HoursMinutesSeconds
{
    qint64 hours = 0;
    qint64 minutes = 0;
    qint64 seconds = 0;
    bool operator==(const HoursMinutesSeconds &) const = default;
};

// Splits a number of seconds; division truncates toward zero, so -3725 gives -1, -2, -5.
HoursMinutesSeconds hoursMinutesSeconds(qint64 seconds);

} // namespace Core
