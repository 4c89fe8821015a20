/*
 * Splits the id as decimal text, not by arithmetic.
 */
#include "platform/TokenIds.h"

#include <QString>

namespace Platform {

qint64 tokenIndexAfterProjectPrefix(qint64 tokenId, qint64 projectId)
{
    QString text = QString::number(tokenId);
    const QString prefix = QString::number(projectId);
    // Token 1200007, project 12: "00007", then "7", so 7; token 1200000 leaves "" and gives 0; an
    // id without the prefix comes back unchanged.
    if (text.startsWith(prefix))
        text.remove(0, prefix.size());
    qsizetype zeros = 0;
    while (zeros < text.size() && text.at(zeros) == QLatin1Char('0'))
        ++zeros;
    text.remove(0, zeros);
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace Platform
