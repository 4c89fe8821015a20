#include "playback/HtmlScriptInliner.h"

#include "media/html/HtmlDocument.h"

#include <algorithm>
#include <vector>

namespace CorePlaylist {

using CoreAsset::HtmlDocument;

struct HtmlScriptInliner::Document
{
    QString text; // the page as it came
    QByteArray utf8; // the text the source spans of `page` refer to
    HtmlDocument page;
    std::vector<HtmlDocument::Node *> scripts; // the HTML script elements with a "src", in document order
    // By index of `scripts`: the text that takes an embedded element's place.
    std::vector<std::optional<QByteArray>> embedded;
};

namespace {

using Node = HtmlDocument::Node;

bool isHtmlScript(const Node &node)
{
    return node.isHtmlElement(QLatin1String("script"));
}

bool sameAttributes(const std::vector<HtmlDocument::Attribute> &a, const std::vector<HtmlDocument::Attribute> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto &x, const auto &y) { return x.name == y.name && x.value == y.value; });
}

// The script's start tag as the page has it, without its "src": when that reads back as the
// element's other attributes. A repeated "src" (which the parser ignored) would take the
// place of the one cut out; then nothing.
std::optional<QByteArray> startTagWithoutSource(const Node &script, const QByteArray &page)
{
    const auto source = std::find_if(script.attributes.begin(), script.attributes.end(),
                                     [](const HtmlDocument::Attribute &a) { return a.name == u"src"; });
    if (source == script.attributes.end() || source->source.isEmpty() || source->source.offset < script.startTag.offset
        || source->source.end() > script.startTag.end())
        return std::nullopt;
    // The white space before the attribute goes with it, but for one that parts its neighbours.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    qsizetype from = source->source.offset;
    const qsizetype to = source->source.end();
    while (from > script.startTag.offset && isSpace(page[from - 1]))
        --from;
    if (from < source->source.offset && to < script.startTag.end() && !isSpace(page[to]) && page[to] != '/'
        && page[to] != '>')
        ++from;
    const QByteArray tag = page.mid(script.startTag.offset, from - script.startTag.offset)
        + page.mid(to, script.startTag.end() - to);
    std::vector<HtmlDocument::Attribute> others = script.attributes;
    others.erase(others.begin() + (source - script.attributes.begin()));
    const std::optional<HtmlDocument> alone = HtmlDocument::parse(QString::fromUtf8(tag));
    const Node *again = alone ? alone->selectFirst(isHtmlScript) : nullptr;
    if (!again || !sameAttributes(again->attributes, others))
        return std::nullopt;
    return tag;
}

} // namespace

HtmlScriptInliner::HtmlScriptInliner(std::unique_ptr<Document> document) : d(std::move(document)) {}

HtmlScriptInliner::~HtmlScriptInliner() = default;

std::unique_ptr<HtmlScriptInliner> HtmlScriptInliner::parse(const QString &html)
{
    std::optional<HtmlDocument> page = HtmlDocument::parse(html);
    if (!page)
        return nullptr;
    auto document = std::make_unique<Document>();
    document->text = html;
    document->utf8 = html.toUtf8();
    document->page = std::move(*page);
    document->scripts = document->page.select(
        [](const HtmlDocument::Node &node) { return isHtmlScript(node) && node.attribute(u"src").has_value(); });
    document->embedded.resize(document->scripts.size());
    return std::unique_ptr<HtmlScriptInliner>(new HtmlScriptInliner(std::move(document)));
}

QStringList HtmlScriptInliner::scriptSources() const
{
    QStringList sources;
    sources.reserve(qsizetype(d->scripts.size()));
    for (const HtmlDocument::Node *script : d->scripts)
        sources.append(script->attribute(u"src").value_or(QString()));
    return sources;
}

bool HtmlScriptInliner::embedScript(int index, const QString &scriptText)
{
    if (index < 0 || size_t(index) >= d->scripts.size())
        return false;
    HtmlDocument::Node *script = d->scripts[size_t(index)];
    // Every script element with a "src" comes from a start tag of the page.
    if (script->startTag.isEmpty())
        return false;
    const std::optional<QByteArray> ownStartTag = startTagWithoutSource(*script, d->utf8);
    script->removeAttribute(u"src");
    // A browser ignores the inline text of an element with a "src"; kept, it would run
    // glued to the fetched code.
    d->page.removeChildren(script);
    const QString escaped = escapeScriptText(scriptText);
    d->page.appendRaw(script, escaped);
    // The start tag keeps its own spelling where it can; else it is written from the attributes.
    d->embedded[size_t(index)] = ownStartTag ? *ownStartTag + escaped.toUtf8() + "</script>"
                                             : HtmlDocument::outerHtml(*script).toUtf8();
    return true;
}

QString HtmlScriptInliner::escapeScriptText(const QString &scriptText)
{
    // "</script" would end the element; "<!--" would switch the parser into the escaped
    // script state, where a later "<script" makes it swallow the rest of the page. A
    // backslash after the "<" breaks both and reads the same inside JavaScript strings,
    // comments and regular expressions (those without the "u" or "v" flag).
    static const QLatin1String closing("</script");
    static const QLatin1String commentOpen("<!--");
    QString escaped;
    escaped.reserve(scriptText.size());
    qsizetype from = 0;
    for (qsizetype at = scriptText.indexOf(QLatin1Char('<')); at >= 0; at = scriptText.indexOf(QLatin1Char('<'), at + 1)) {
        const QStringView rest = QStringView(scriptText).mid(at);
        if (rest.startsWith(closing, Qt::CaseInsensitive) || rest.startsWith(commentOpen)) {
            escaped += QStringView(scriptText).mid(from, at + 1 - from);
            escaped += QLatin1Char('\\');
            from = at + 1;
        }
    }
    escaped += QStringView(scriptText).mid(from);
    return escaped;
}

QString HtmlScriptInliner::outerHtml() const
{
    // The byte range of each embedded element: from its start tag to the end of its end tag.
    // Nothing ends a script's text but its end tag, so one without it runs to the end.
    struct Splice
    {
        qsizetype from;
        qsizetype to;
        const QByteArray *element;
    };
    std::vector<Splice> splices;
    for (size_t i = 0; i < d->scripts.size(); ++i) {
        if (!d->embedded[i])
            continue;
        const HtmlDocument::Node *script = d->scripts[i];
        const qsizetype to = script->endTag.isEmpty() ? d->utf8.size() : script->endTag.end();
        splices.push_back({script->startTag.offset, to, &*d->embedded[i]});
    }
    if (splices.empty())
        return d->text;
    // Text order is not tree order: an element inside a table may be moved in front of it.
    std::sort(splices.begin(), splices.end(), [](const Splice &a, const Splice &b) { return a.from < b.from; });

    QByteArray out;
    out.reserve(d->utf8.size());
    qsizetype copied = 0;
    for (const Splice &splice : splices) {
        if (splice.from < copied || splice.to < splice.from)
            continue; // script elements never overlap; were they to, the later one keeps its source text
        out.append(QByteArrayView(d->utf8).sliced(copied, splice.from - copied));
        out.append(*splice.element);
        copied = splice.to;
    }
    out.append(QByteArrayView(d->utf8).sliced(copied));
    return QString::fromUtf8(out);
}

} // namespace CorePlaylist
