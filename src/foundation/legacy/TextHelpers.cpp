/*
 * Small text helpers: random digit strings, splitting into grapheme clusters, and prefix and
 * suffix edits that count clusters so a combining sequence is never cut in half, plus number
 * formatting and a split of seconds.
 */
#include "foundation/legacy/TextHelpers.h"

#include <QRandomGenerator>
#include <QTextBoundaryFinder>

namespace Core {

QString randomDigits(int count)
{
    QString digits;
    if (count <= 0)
        return digits;
    digits.reserve(count);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        digits += QLatin1Char(char('0' + random->bounded(1, 10)));
    return digits;
}

QStringList graphemeClusters(const QString &text)
{
    QStringList clusters;
    if (text.isEmpty())
        return clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder starts at position 0; each boundary closes one cluster, so "e" followed by a
    // combining acute is one cluster of two code units.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

bool hasCharacterPrefix(const QString &text, const QString &prefix)
{
    if (prefix.isEmpty())
        return true;
    const QStringList ours = graphemeClusters(text);
    const QStringList theirs = graphemeClusters(prefix);
    if (theirs.size() > ours.size())
        return false;
    for (qsizetype i = 0; i < theirs.size(); ++i) {
        // The cheap exact match is tried first; NFC then makes a precomposed é equal to e followed
        // by a combining acute.
        if (ours.at(i) != theirs.at(i)
            && ours.at(i).normalized(QString::NormalizationForm_C) != theirs.at(i).normalized(QString::NormalizationForm_C))
            return false;
    }
    return true;
}

QString droppingPrefix(const QString &text, const QString &prefix)
{
    if (prefix.isEmpty() || !hasCharacterPrefix(text, prefix))
        return text;
    const QStringList ours = graphemeClusters(text);
    // Drops as many leading clusters as the prefix has, so the text's own code units are cut even
    // when the prefix was in another normal form.
    return ours.mid(graphemeClusters(prefix).size()).join(QString());
}

QString droppingLastCharacters(const QString &text, int count)
{
    if (count <= 0)
        return text;
    QStringList ours = graphemeClusters(text);
    if (ours.size() <= count)
        return {};
    // For "héllo" and count 2: five clusters, resized to three, giving "hél".
    ours.resize(ours.size() - count);
    return ours.join(QString());
}

QString stringValue(qint64 value)
{
    return QString::number(value);
}

// 3725 gives 3725 / 3600 = 1 hour with 125 left, then 2 minutes and 5 seconds.
HoursMinutesSeconds hoursMinutesSeconds(qint64 seconds)
{
    // C++ division and remainder truncate toward zero, as the split asks.
    return {seconds / 3600, (seconds % 3600) / 60, (seconds % 3600) % 60};
}

} // namespace Core
