/*
 * Cuts a peer's long text for a log line and notes its full length.
 */
#include "platform/LogQuote.h"

namespace Platform {

QString quoteForLog(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // A negative limit keeps no characters.
    qsizetype kept = qMax<qsizetype>(0, limit);
    if (kept > 0 && text.at(kept - 1).isHighSurrogate())
        --kept;
    return text.left(kept) + QStringLiteral("\u2026 (cut; %1 characters in all)").arg(text.size());
}

} // namespace Platform
