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

// The script's start tag as the page has it, without its "src" attributes: when that reads
// back as the element's other attributes; else nothing. The parser keeps the first of
// repeated attributes, so each "src" cut out may bring out the next; a tag with more than
// a few is written anew.
std::optional<QByteArray> startTagWithoutSource(const Node &script, const QByteArray &page)
{
    constexpr int maxCuts = 8;
    const auto isSource = [](const HtmlDocument::Attribute &a) { return a.name == u"src"; };
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    std::vector<HtmlDocument::Attribute> others = script.attributes;
    others.erase(std::remove_if(others.begin(), others.end(), isSource), others.end());

    QByteArray tag = page.mid(script.startTag.offset, script.startTag.length);
    qsizetype base = script.startTag.offset; // where `tag` starts in the text that `element` was parsed from
    const Node *element = &script;
    std::optional<HtmlDocument> reread;
    for (int cuts = 0;; ++cuts) {
        const auto source = std::find_if(element->attributes.begin(), element->attributes.end(), isSource);
        if (source == element->attributes.end())
            return sameAttributes(element->attributes, others) ? std::optional<QByteArray>(tag) : std::nullopt;
        qsizetype from = source->source.offset - base;
        const qsizetype to = source->source.end() - base;
        if (cuts == maxCuts || source->source.isEmpty() || from < 0 || to > tag.size())
            return std::nullopt;
        // The white space before the attribute goes with it, but for one that parts its neighbours.
        const qsizetype nameAt = from;
        while (from > 0 && isSpace(tag[from - 1]))
            --from;
        if (from < nameAt && to < tag.size() && !isSpace(tag[to]) && tag[to] != '/' && tag[to] != '>')
            ++from;
        tag.remove(from, to - from);
        reread = HtmlDocument::parse(QString::fromUtf8(tag));
        element = reread ? reread->selectFirst(isHtmlScript) : nullptr;
        if (!element)
            return std::nullopt;
        base = 0;
    }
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
