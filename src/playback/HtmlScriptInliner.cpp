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
    d->page.appendRaw(script, escapeScriptText(scriptText));
    return true;
}

QString HtmlScriptInliner::escapeScriptText(const QString &scriptText)
{
    static const QLatin1String closing("</script");
    QString escaped = scriptText;
    qsizetype from = 0;
    while ((from = escaped.indexOf(closing, from, Qt::CaseInsensitive)) >= 0) {
        escaped.insert(from + 1, QLatin1Char('\\'));
        from += closing.size() + 1;
    }
    return escaped;
}

QString HtmlScriptInliner::outerHtml() const
{
    return d->page.outerHtml();
}

} // namespace CorePlaylist
