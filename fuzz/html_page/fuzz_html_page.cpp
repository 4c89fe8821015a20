// Pages whose external scripts are embedded, parsed again. The input is a page, then (after
// NUL bytes) the texts fetched for its external scripts; a fetched text that is no UTF-8 is
// not embedded, as a failed fetch.
// Properties: a page with nothing embedded is written exactly as it came. With scripts
// embedded, the page read back has the structure of the page as it came (the same nodes,
// names, attributes and texts), except that an embedded script has lost its "src" and holds
// exactly the escaped fetched text; every byte outside the embedded script elements is as it
// came. An SVG drawing wrapped into a page keeps the script elements it held, and a parsed
// tree written back keeps its number of script elements.
#include "FuzzSupport.h"

#include "media/html/HtmlDocument.h"
#include "media/views/SvgDocument.h"
#include "playback/HtmlScriptInliner.h"

#include <QStringDecoder>

#include <algorithm>
#include <map>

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

void checkUnchangedPage(const QString &page)
{
    std::unique_ptr<HtmlScriptInliner> inliner = HtmlScriptInliner::parse(page);
    if (!inliner)
        return;
    QuillonFuzz::check(inliner->outerHtml() == page, "a page with nothing embedded is written as it came",
                       inliner->outerHtml());
}

// The tree writer (which wraps drawings into pages) writes the parsed tree so that it reads
// back with as many script elements.
void checkWrittenTree(const QString &page)
{
    std::optional<HtmlDocument> document = HtmlDocument::parse(page);
    if (!document)
        return;
    const QString written = document->outerHtml();
    std::optional<HtmlDocument> again = HtmlDocument::parse(written);
    QuillonFuzz::check(again.has_value(), "a written tree parses");
    QuillonFuzz::check(again->select(isAnyScript).size() == document->select(isAnyScript).size(),
                       "a tree written back keeps its number of script elements", written);
}

// The byte range of an element, from its start tag to the end of its end tag (or of the text).
std::pair<qsizetype, qsizetype> elementRange(const Node &element, qsizetype textSize)
{
    return {element.startTag.offset, element.endTag.isEmpty() ? textSize : element.endTag.end()};
}

// The text without the given ranges.
QByteArray withoutRanges(const QByteArray &text, std::vector<std::pair<qsizetype, qsizetype>> ranges)
{
    std::sort(ranges.begin(), ranges.end());
    QByteArray rest;
    qsizetype at = 0;
    for (const auto &[from, to] : ranges) {
        QuillonFuzz::check(from >= at && to >= from && to <= text.size(), "embedded script elements do not overlap");
        rest += text.mid(at, from - at);
        at = to;
    }
    return rest + text.mid(at);
}

void checkInlinedScripts(const QString &page, const QList<QByteArray> &fetched)
{
    std::optional<HtmlDocument> original = HtmlDocument::parse(page);
    std::unique_ptr<HtmlScriptInliner> inliner = HtmlScriptInliner::parse(page);
    if (!original || !inliner)
        return;

    // The text each embedded script must read back as, by element of the page as it came.
    std::map<const Node *, QString> embedded;
    int withSource = 0;
    for (const Node *script : original->select(isHtmlScript)) {
        if (!script->attribute(u"src"))
            continue;
        const QByteArray body = fetched.isEmpty() ? QByteArray() : fetched.at(withSource % fetched.size());
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString code = decoder.decode(body);
        if (!decoder.hasError()) {
            QuillonFuzz::check(inliner->embedScript(withSource, code), "every script with a source can be embedded");
            embedded[script] = asReadBack(HtmlScriptInliner::escapeScriptText(code));
        }
        ++withSource;
    }
    QuillonFuzz::check(inliner->scriptSources().size() == withSource, "the inliner lists every script with a source");

    const QString written = inliner->outerHtml();
    std::optional<HtmlDocument> again = HtmlDocument::parse(written);
    QuillonFuzz::check(again.has_value(), "an inlined page parses");
    QuillonFuzz::check(again->doctype == original->doctype, "an inlined page keeps its doctype", written);

    // Both trees side by side, in document order.
    std::vector<std::pair<const Node *, const Node *>> pending;
    const auto pushChildren = [&](const std::vector<Node *> &before, const std::vector<Node *> &after) {
        QuillonFuzz::check(before.size() == after.size(), "an inlined page keeps the structure of the page",
                           written);
        for (size_t i = before.size(); i > 0; --i)
            pending.emplace_back(before[i - 1], after[i - 1]);
    };
    pushChildren(original->topLevelNodes(), again->topLevelNodes());
    std::vector<std::pair<qsizetype, qsizetype>> rangesBefore;
    std::vector<std::pair<qsizetype, qsizetype>> rangesAfter;
    const QByteArray pageBytes = page.toUtf8();
    const QByteArray writtenBytes = written.toUtf8();
    while (!pending.empty()) {
        const auto [before, after] = pending.back();
        pending.pop_back();
        const QString where = QStringLiteral("<%1> of:\n%2").arg(before->name, written);
        QuillonFuzz::check(before->kind == after->kind && before->ns == after->ns && before->name == after->name,
                           "an inlined page keeps the structure of the page", where);
        QuillonFuzz::check(before->isElement() || before->text == after->text, "an inlined page keeps its texts", where);
        const auto found = embedded.find(before);
        if (found == embedded.end()) {
            QuillonFuzz::check(before->attributes.size() == after->attributes.size(),
                               "an inlined page keeps its attributes", where);
            for (size_t i = 0; i < before->attributes.size(); ++i) {
                QuillonFuzz::check(before->attributes[i].name == after->attributes[i].name
                                       && before->attributes[i].value == after->attributes[i].value,
                                   "an inlined page keeps its attributes", where);
            }
            pushChildren(before->children, after->children);
            continue;
        }
        std::vector<HtmlDocument::Attribute> kept = before->attributes;
        kept.erase(std::remove_if(kept.begin(), kept.end(), [](const auto &a) { return a.name == u"src"; }),
                   kept.end());
        // Gumbo glues the name of a repeated attribute without a value to the next name
        // ("<script a a b>" reads as a and ab): its reading of such a tag is no measure.
        const bool misread = std::any_of(before->attributes.begin(), before->attributes.end(), [&](const auto &a) {
            return !QString::fromUtf8(pageBytes.mid(a.source.offset, a.source.length)).startsWith(a.name, Qt::CaseInsensitive);
        });
        QuillonFuzz::check(misread || kept.size() == after->attributes.size(),
                           "an embedded script keeps its other attributes", where);
        for (size_t i = 0; !misread && i < kept.size(); ++i) {
            QuillonFuzz::check(kept[i].name == after->attributes[i].name && kept[i].value == after->attributes[i].value,
                               "an embedded script keeps its other attributes", where);
        }
        QuillonFuzz::check(textOf(*after) == found->second, "an embedded script reads back as its escaped fetched text",
                           where);
        QuillonFuzz::check(!before->startTag.isEmpty() && !after->startTag.isEmpty(),
                           "an embedded script stands where its start tag stood", where);
        rangesBefore.push_back(elementRange(*before, pageBytes.size()));
        rangesAfter.push_back(elementRange(*after, writtenBytes.size()));
    }
    QuillonFuzz::check(withoutRanges(pageBytes, rangesBefore) == withoutRanges(writtenBytes, rangesAfter),
                       "an inlined page keeps every byte outside its embedded script elements", written);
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
    checkUnchangedPage(page);
    checkWrittenTree(page);
    checkInlinedScripts(page, parts);
    checkWrappedDrawing(page);
    return 0;
}
