/*
 * Wraps SVG text in a minimal HTML page. The text is parsed as HTML, and its first svg element is
 * moved under a new body after a style element. Only the new html element is written out, after a
 * doctype, so nothing else from the parsed text reaches the page. The byte variant decodes strict
 * UTF-8 first and passes the text on.
 */
#include "media/views/SvgDocument.h"

#include "media/html/HtmlDocument.h"

#include <QStringConverter>

namespace CoreAsset {

std::optional<QString> svgDocument(const QString &text)
{
    using Node = HtmlDocument::Node;
    std::optional<HtmlDocument> document = HtmlDocument::parse(text);
    if (!document)
        return std::nullopt;
    Node *svg = document->selectFirst([](const Node &node) { return node.name == QLatin1String("svg"); });

    // The page's elements are made in the parsed document, so the drawing can be moved into them.
    Node *style = document->createElement(QStringLiteral("style"));
    Node *body = document->createElement(QStringLiteral("body"));
    Node *html = document->createElement(QStringLiteral("html"));
    document->appendText(style, QString::fromLatin1(svgPageStyle));
    document->appendChild(body, style);
    if (svg) {
        svg->removeAttribute(u"preserveAspectRatio");
        svg->setAttribute(QStringLiteral("width"), QStringLiteral("100%"));
        svg->setAttribute(QStringLiteral("height"), QStringLiteral("100%"));
        document->appendChild(body, svg);
    }
    document->appendChild(html, body);
    return QStringLiteral("<!DOCTYPE html>\n") + HtmlDocument::outerHtml(*html);
}

std::optional<QString> svgDocumentFromData(const QByteArray &data)
{
    // Stateless keeps no state between calls, so the whole file must be decoded in this one call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return svgDocument(text);
}

} // namespace CoreAsset
