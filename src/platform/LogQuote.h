#pragma once

#include <QString>

namespace Platform {

// The most characters of a peer's text (an address, a status text, a field value) that a log
// or error line quotes.
inline constexpr qsizetype kMaxQuotedCharacters = 200;

// A peer's text as a log or error line quotes it: whole when it has no more than `limit`
// characters, else its first ones, an ellipsis and how long it was ("… (cut; 40637 characters
// in all)"). A surrogate pair is never split. Control characters are left as they are: the
// logger escapes them.
QString quoteForLog(const QString &text, qsizetype limit = kMaxQuotedCharacters);

} // namespace Platform
