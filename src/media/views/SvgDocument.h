#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace CoreAsset {

// The style that makes a wrapped drawing fill the whole page.
inline constexpr const char *svgPageStyle =
    "body, html, svg { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; }";

// Wraps the first svg element of an SVG (or HTML) text into a minimal page:
// "<!DOCTYPE html>\n" and an html element holding a body with the style above and
// the drawing, whose "preserveAspectRatio" is removed and whose "width" and "height"
// are "100%". Everything else in the text (XML declaration, comments, further
// drawings) is left out; a text without any svg element gives the page with the
// style only. The text is parsed as HTML (HtmlDocument), so malformed markup is read the
// way a browser reads it.
std::optional<QString> svgDocument(const QString &text);

// The same for the raw bytes of a file: none when they are not valid UTF-8.
std::optional<QString> svgDocumentFromData(const QByteArray &data);

} // namespace CoreAsset
