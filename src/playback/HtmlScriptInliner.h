#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace CorePlaylist {

// A web page whose external scripts can be embedded. The page is parsed by the HTML5 rules
// (the structure a browser builds) and its "script[src]" elements are listed in document
// order; each can get its fetched text in place of its "src". Written back, the page keeps
// its own text: only the script elements that got their text change, each replaced where
// its tags stand in the page (from its start tag to its end tag, or to the end of the page
// when it has none). A page with nothing embedded is written exactly as it came.
//
// A plain value of its own thread: no network, no shared state. Parsing and writing are
// linear in the page's size and never recurse, whatever the nesting depth.
class HtmlScriptInliner
{
public:
    // Nothing when the text cannot be parsed as a page.
    static std::unique_ptr<HtmlScriptInliner> parse(const QString &html);
    ~HtmlScriptInliner();

    HtmlScriptInliner(const HtmlScriptInliner &) = delete;
    HtmlScriptInliner &operator=(const HtmlScriptInliner &) = delete;

    // The "src" attribute of every HTML script element that has one, in document order.
    QStringList scriptSources() const;

    // Removes the "src" and the inline content of the index-th of those elements and puts the
    // script text in its place, written back unescaped except for "</script" and "<!--"
    // (written "<\/script" and "<\!--", so that the text can neither end its element nor
    // draw the rest of the page into it). The element becomes its own start tag without its
    // "src" attributes (written anew from its other attributes where cutting them out would
    // read back otherwise), the text and "</script>". False for an index out of range.
    bool embedScript(int index, const QString &scriptText);

    // The page: its own text, with the embedded script elements written in place.
    QString outerHtml() const;

    // "</script" (any letter case) as "<\/script", "<!--" as "<\!--".
    static QString escapeScriptText(const QString &scriptText);

private:
    struct Document;
    explicit HtmlScriptInliner(std::unique_ptr<Document> document);
    std::unique_ptr<Document> d;
};

} // namespace CorePlaylist
