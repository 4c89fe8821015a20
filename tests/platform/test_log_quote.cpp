/*
 * Checks quoteForLog against a table of cases. Text up to the limit comes back unchanged. Longer
 * text is cut to at most the limit, then followed by the ellipsis and its full length. A cut never
 * keeps half of a surrogate pair.
 */
#include "platform/LogQuote.h"

#include "support/QStringPrinting.h"

#include <gtest/gtest.h>

using Platform::kMaxQuotedCharacters;
using Platform::quoteForLog;

TEST(LogQuote, QuotesWholeUpToTheLimitAndCutsPastItSayingSo)
{
    // The expected "201 characters in all" holds only while kMaxQuotedCharacters is 200.
    const QString atLimit(kMaxQuotedCharacters, QLatin1Char('a'));
    const QString ellipsis = QString::fromUtf8("\xE2\x80\xA6");
    // Three characters, then an emoji (a surrogate pair) across the limit of four.
    const QString emoji = QString::fromUtf8("abc\xF0\x9F\x9B\x91z");
    const struct
    {
        const char *what;
        QString text;
        // The bound passed to quoteForLog. The emoji text is 6 UTF-16 units, so with limit 4 the
        // cut would split the pair and only "abc" is kept, while with limit 5 the pair fits.
        qsizetype limit;
        QString quoted;
    } cases[] = {
        {"empty", {}, kMaxQuotedCharacters, {}},
        {"at the limit", atLimit, kMaxQuotedCharacters, atLimit},
        {"a character past it", atLimit + 'b', kMaxQuotedCharacters,
         atLimit + ellipsis + QStringLiteral(" (cut; 201 characters in all)")},
        {"far past it", QString(40637, QLatin1Char('d')), kMaxQuotedCharacters,
         QString(kMaxQuotedCharacters, QLatin1Char('d')) + ellipsis + QStringLiteral(" (cut; 40637 characters in all)")},
        {"a surrogate pair is not split", emoji, 4, QStringLiteral("abc") + ellipsis + QStringLiteral(" (cut; 6 characters in all)")},
        {"a surrogate pair within the limit", emoji, 5,
         QString::fromUtf8("abc\xF0\x9F\x9B\x91") + ellipsis + QStringLiteral(" (cut; 6 characters in all)")},
    };
    for (const auto &c : cases) {
        // Names the failing case, since every case goes through one EXPECT_EQ.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(quoteForLog(c.text, c.limit), c.quoted);
    }
}
