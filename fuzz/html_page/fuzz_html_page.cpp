// Pages parsed, changed and written back as HTML, then parsed again. The input is a page,
// then (after NUL bytes) the texts fetched for its external scripts.
// Properties: written back, a page keeps its number of script elements; an embedded script
// reads back as exactly the escaped fetched text (it replaces the element's own text, which a
// browser does not run), every other script as its own text; an SVG
// drawing wrapped into a page keeps the script elements it held.
#include "FuzzSupport.h"

#include "media/html/HtmlDocument.h"
#include "media/views/SvgDocument.h"
#include "playback/HtmlScriptInliner.h"

using CoreAsset::HtmlDocument;
using CorePlaylist::HtmlScriptInliner;
using Node = HtmlDocument::Node;

namespace {

bool isHtmlScript(const Node &node)
{
    return node.isHtmlElement(QLatin1String("script"));
}

bool isAnyScript(const Node &node)
{
    return node.isElement() && node.name == QLatin1String("script");
}

QString textOf(const Node &element)
{
    QString text;
    for (const Node *child : element.children) {
        if (child->kind == Node::Kind::text || child->kind == Node::Kind::raw)
            text += child->text;
    }
    return text;
}

// A text as the HTML parser reads it back: line breaks as LF, and control characters and
// noncharacters as U+FFFD (a browser keeps the latter in script text; the parser used here
// to read pages back replaces them).
QString asReadBack(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString result;
    result.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\f') || (c >= 0x7F && c <= 0x9F);
        const bool nonCharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
        const char32_t kept = control || nonCharacter ? char32_t(0xFFFD) : c;
        result += QString::fromUcs4(&kept, 1);
    }
    return result;
}

// Script elements at or below the node, in document order.
qsizetype scriptsBelow(const Node &node)
{
    qsizetype count = 0;
    std::vector<const Node *> stack{&node};
    while (!stack.empty()) {
        const Node *at = stack.back();
        stack.pop_back();
        if (isAnyScript(*at))
            ++count;
        for (const Node *child : at->children)
            stack.push_back(child);
    }
    return count;
}

void checkWrittenPage(const QString &page)
{
    std::optional<HtmlDocument> document = HtmlDocument::parse(page);
    if (!document)
        return;
    const QString written = document->outerHtml();
    std::optional<HtmlDocument> again = HtmlDocument::parse(written);
    QuillonFuzz::check(again.has_value(), "a written page parses");
    QuillonFuzz::check(again->select(isAnyScript).size() == document->select(isAnyScript).size(),
                       "a page written back keeps its number of script elements", written);
}

void checkInlinedScripts(const QString &page, const QList<QByteArray> &fetched)
{
    std::optional<HtmlDocument> original = HtmlDocument::parse(page);
    std::unique_ptr<HtmlScriptInliner> inliner = HtmlScriptInliner::parse(page);
    if (!original || !inliner)
        return;
    // A script that the page leaves open at its very end, its text in the escaped state
    // ("<!--<script" with no end tag before the end of the page), never runs in a browser;
    // written back, it takes in the end tags that follow it. Such a script's own text is
    // not compared (the page written back as it is shows which ones they are).
    std::optional<HtmlDocument> plainAgain = HtmlDocument::parse(original->outerHtml());
    const std::vector<Node *> plainScripts = plainAgain ? plainAgain->select(isHtmlScript) : std::vector<Node *>();

    // The expected text of every HTML script element after embedding, in document order.
    QList<std::optional<QString>> expected;
    int withSource = 0;
    for (const Node *script : original->select(isHtmlScript)) {
        if (!script->attribute(u"src")) {
            const qsizetype i = expected.size();
            const bool keptAsItIs = size_t(i) < plainScripts.size() && textOf(*plainScripts[size_t(i)]) == textOf(*script);
            expected.append(keptAsItIs ? std::optional<QString>(textOf(*script)) : std::nullopt);
            continue;
        }
        const QString code = fetched.isEmpty() ? QString()
                                               : QString::fromUtf8(fetched.at(withSource % fetched.size()));
        QuillonFuzz::check(inliner->embedScript(withSource, code), "every script with a source can be embedded");
        expected.append(asReadBack(HtmlScriptInliner::escapeScriptText(code)));
        ++withSource;
    }
    QuillonFuzz::check(inliner->scriptSources().size() == withSource, "the inliner lists every script with a source");

    const QString written = inliner->outerHtml();
    std::optional<HtmlDocument> again = HtmlDocument::parse(written);
    QuillonFuzz::check(again.has_value(), "an inlined page parses");
    const std::vector<Node *> scripts = again->select(isHtmlScript);
    QuillonFuzz::check(qsizetype(scripts.size()) == expected.size(),
                       "an inlined page keeps its number of script elements",
                       QStringLiteral("%1 before, %2 after:\n%3").arg(expected.size()).arg(scripts.size()).arg(written));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QuillonFuzz::check(!expected.at(i) || textOf(*scripts[size_t(i)]) == *expected.at(i),
                           "a script reads back as its escaped fetched text, or its own text when nothing was embedded",
                           QStringLiteral("script %1 of:\n%2").arg(i).arg(written));
        QuillonFuzz::check(!scripts[size_t(i)]->attribute(u"src"), "no embedded script keeps its source");
    }
}

void checkWrappedDrawing(const QString &text)
{
    std::optional<HtmlDocument> document = HtmlDocument::parse(text);
    const std::optional<QString> page = CoreAsset::svgDocument(text);
    if (!document || !page)
        return;
    const Node *svg = document->selectFirst([](const Node &node) { return node.name == QLatin1String("svg"); });
    std::optional<HtmlDocument> again = HtmlDocument::parse(*page);
    QuillonFuzz::check(again.has_value(), "a wrapped drawing parses");
    QuillonFuzz::check(qsizetype(again->select(isAnyScript).size()) == (svg ? scriptsBelow(*svg) : 0),
                       "a wrapped drawing keeps the script elements of the drawing", *page);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QuillonFuzz::InputScope scope;
    QList<QByteArray> parts = QuillonFuzz::parts(QuillonFuzz::bytes(data, size), 8);
    const QString page = QString::fromUtf8(parts.takeFirst());
    checkWrittenPage(page);
    checkInlinedScripts(page, parts);
    checkWrappedDrawing(page);
    return 0;
}
