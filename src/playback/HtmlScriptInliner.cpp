#include "playback/HtmlScriptInliner.h"

#include "media/html/HtmlDocument.h"

#include <vector>

namespace CorePlaylist {

using CoreAsset::HtmlDocument;

struct HtmlScriptInliner::Document
{
    HtmlDocument page;
    std::vector<HtmlDocument::Node *> scripts; // the HTML script elements with a "src", in document order
};

HtmlScriptInliner::HtmlScriptInliner(std::unique_ptr<Document> document) : d(std::move(document)) {}

HtmlScriptInliner::~HtmlScriptInliner() = default;

std::unique_ptr<HtmlScriptInliner> HtmlScriptInliner::parse(const QString &html)
{
    std::optional<HtmlDocument> page = HtmlDocument::parse(html);
    if (!page)
        return nullptr;
    auto document = std::make_unique<Document>();
    document->page = std::move(*page);
    document->scripts = document->page.select([](const HtmlDocument::Node &node) {
        return node.isHtmlElement(QLatin1String("script")) && node.attribute(u"src").has_value();
    });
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
    script->removeAttribute(u"src");
    // A browser ignores the inline text of an element with a "src"; kept, it would run
    // glued to the fetched code.
    d->page.removeChildren(script);
    d->page.appendRaw(script, escapeScriptText(scriptText));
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
    return d->page.outerHtml();
}

} // namespace CorePlaylist
