#include "media/html/HtmlDocument.h"
#include "playback/HtmlScriptInliner.h"

#include <gtest/gtest.h>


// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using CorePlaylist::HtmlScriptInliner;

namespace {

QString reserialized(const QString &html)
{
    const auto page = HtmlScriptInliner::parse(html);
    EXPECT_TRUE(page);
    return page ? page->outerHtml() : QString();
}

} // namespace

TEST(HtmlScriptInliner, WritesTheDocumentBack)
{
    struct Case
    {
        const char *input;
        const char *expected;
    } cases[] = {
        // Implied structure is added; the doctype keeps its name.
        {"<!doctype html><title>A & B</title><p>x",
         "<!DOCTYPE html><html><head><title>A &amp; B</title></head><body><p>x</p></body></html>"},
        // Text and attribute escaping.
        {"<p title='say \"hi\" & <go>'>1 &lt; 2 &gt; 0 &amp;&nbsp;</p>",
         "<html><head></head><body><p title=\"say &quot;hi&quot; &amp; &lt;go&gt;\">1 &lt; 2 &gt; 0 &amp;&nbsp;</p></body></html>"},
        // Raw text elements are written as they are; void elements get no end tag.
        {"<head><style>a > b { content: \"&amp;\" }</style><script>if (a < b && c) {}</script>"
         "<link rel=stylesheet href=s.css></head><body><br><img src=a.png><input disabled>",
         "<html><head><style>a > b { content: \"&amp;\" }</style><script>if (a < b && c) {}</script>"
         "<link rel=\"stylesheet\" href=\"s.css\"></head><body><br><img src=\"a.png\"><input disabled=\"\"></body></html>"},
        // SVG and MathML names keep their case; foreign attribute namespaces keep their prefix.
        {"<svg VIEWBOX='0 0 10 10' preserveaspectratio=none xmlns:xlink='http://www.w3.org/1999/xlink'>"
         "<lineargradient gradientunits='userSpaceOnUse'/><foreignobject><div>x</div></foreignobject>"
         "<use xlink:href='#a'/><feGaussianBlur stdDeviation=2 /></svg><math definitionurl=u><mi>x</mi></math>",
         "<html><head></head><body><svg viewBox=\"0 0 10 10\" preserveAspectRatio=\"none\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><linearGradient gradientUnits=\"userSpaceOnUse\">"
         "</linearGradient><foreignObject><div>x</div></foreignObject><use xlink:href=\"#a\"></use>"
         "<feGaussianBlur stdDeviation=\"2\"></feGaussianBlur></svg><math definitionURL=\"u\"><mi>x</mi></math></body></html>"},
        // Comments, a template's content and the newline that the parser drops after <pre>.
        {"<!-- top --><body><!--in--><template><b>t</b></template><pre>\n\nline</pre><textarea>\n\nx</textarea>",
         "<!-- top --><html><head></head><body><!--in--><template><b>t</b></template><pre>\n\nline</pre>"
         "<textarea>\n\nx</textarea></body></html>"},
        // Custom elements keep their names, in lower case.
        {"<My-Widget data-x=1>w</My-Widget>",
         "<html><head></head><body><my-widget data-x=\"1\">w</my-widget></body></html>"},
        {"", "<html><head></head><body></body></html>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reserialized(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

TEST(HtmlScriptInliner, WritingIsStableUnderReparsing)
{
    const char *pages[] = {
        "<p a='&amp;quot;'>&lt;script&gt;alert(1)&lt;/script&gt;</p>",
        "<svg><text>a &lt; b</text><![CDATA[x<y]]><script>var s = 1 &lt; 2;</script></svg>",
        "<table><tr><td>1<td>2</table><pre>\nkeep</pre>",
        "<textarea>&lt;/textarea&gt;</textarea><title>&lt;/title&gt;</title>",
        "<p>non\u00a0breaking</p><p>caf\u00e9 \U0001F600</p>",
    };
    for (const char *page : pages) {
        const QString once = reserialized(QString::fromUtf8(page));
        EXPECT_EQ(reserialized(once), once) << page;
    }
}

TEST(HtmlScriptInliner, ListsExternalScriptsInDocumentOrder)
{
    const auto page = HtmlScriptInliner::parse(QStringLiteral(
        "<html><head><script src=\"lib/a.js\"></script><script>inline()</script></head>"
        "<body><SCRIPT SRC='https://cdn.example/b.js' defer></SCRIPT>"
        "<svg><script src=\"svg.js\"></script></svg><script src=\"\"></script></body></html>"));
    ASSERT_TRUE(page);
    // SVG scripts are not page scripts; an empty src is still listed (the caller skips it).
    EXPECT_EQ(page->scriptSources(), QStringList({"lib/a.js", "https://cdn.example/b.js", ""}));
}

TEST(HtmlScriptInliner, EmbedsScriptTextInPlaceOfItsSource)
{
    auto page = HtmlScriptInliner::parse(QStringLiteral(
        "<!DOCTYPE html><html><head><script src=\"a.js\" type=\"module\"></script>"
        "<script src=\"b.js\"></script></head><body><p id=\"after\">after</p></body></html>"));
    ASSERT_TRUE(page);
    const QString scriptA = QStringLiteral("const s = \"</script><p id=x>\"; if (1 < 2 && s) {}\n");
    EXPECT_TRUE(page->embedScript(0, scriptA));
    EXPECT_FALSE(page->embedScript(2, QStringLiteral("x")));
    EXPECT_FALSE(page->embedScript(-1, QStringLiteral("x")));

    const QString html = page->outerHtml();
    EXPECT_EQ(html,
              QStringLiteral("<!DOCTYPE html><html><head><script type=\"module\">"
                             "const s = \"<\\/script><p id=x>\"; if (1 < 2 && s) {}\n</script>"
                             "<script src=\"b.js\"></script></head><body><p id=\"after\">after</p></body></html>"));

    // Read back, the embedded text cannot end its element early: the rest of the page is intact.
    const auto reread = HtmlScriptInliner::parse(html);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->scriptSources(), QStringList({"b.js"}));
    EXPECT_EQ(reread->outerHtml(), html);
}

// A page read back after inlining, as a browser parses it: its script elements (with their
// text) and whether the paragraph after them is still a paragraph.
struct ReadBack
{
    QStringList scripts; // "src=<source>" for an external script, else its text
    bool paragraphAfter = false;
};

ReadBack readBack(const QString &html)
{
    ReadBack result;
    const std::optional<CoreAsset::HtmlDocument> page = CoreAsset::HtmlDocument::parse(html);
    EXPECT_TRUE(page);
    if (!page)
        return result;
    for (const CoreAsset::HtmlDocument::Node *script :
         page->select([](const auto &node) { return node.isHtmlElement(QLatin1String("script")); })) {
        if (const auto source = script->attribute(u"src")) {
            result.scripts.append(QStringLiteral("src=") + *source);
            continue;
        }
        QString text;
        for (const CoreAsset::HtmlDocument::Node *child : script->children)
            text += child->text;
        result.scripts.append(text);
    }
    result.paragraphAfter = page->selectFirst([](const auto &node) {
        return node.isHtmlElement(QLatin1String("p")) && node.attribute(u"id") == QStringLiteral("after");
    }) != nullptr;
    return result;
}

TEST(HtmlScriptInliner, InlinedPagesReadBackWithEveryScriptInItsOwnElement)
{
    struct Case
    {
        const char *name;
        const char *page;
        const char *fetched; // embedded in the first external script
        QStringList scripts; // read back
    };
    const Case cases[] = {
        // The inline text of an element with a "src" is not the script: it goes.
        {"inline fallback text", "<script src=a.js>fallback()</script><p id=after>x</p>", "lib()", {"lib()"}},
        {"inline markup-like text", "<script src=a.js><b>old</b></script><script src=b.js></script><p id=after>x</p>",
         "lib()", {"lib()", "src=b.js"}},
        // "<!--" then "<script" would put the parser into the escaped script state and draw
        // the next element and the rest of the page into this script.
        {"comment opener and script tag in a string",
         "<script src=a.js></script><script src=b.js></script><p id=after>x</p>",
         "var s = '<!--<script>'; lib();", {"var s = '<\\!--<script>'; lib();", "src=b.js"}},
        {"comment opener in a comment, closing tag in a regex",
         "<script src=a.js></script><p id=after>x</p><script>tail()</script>",
         "// <!-- <SCRIPT type=x>\nvar r = /<\\/script>|<!--/g;\n", {"// <\\!-- <SCRIPT type=x>\nvar r = /<\\/script>|<\\!--/g;\n", "tail()"}},
        {"closing tag", "<script src=a.js></script><p id=after>x</p>", "a = '</script><p>'", {"a = '<\\/script><p>'"}},
    };
    for (const Case &c : cases) {
        auto page = HtmlScriptInliner::parse(QString::fromUtf8(c.page));
        ASSERT_TRUE(page) << c.name;
        ASSERT_TRUE(page->embedScript(0, QString::fromUtf8(c.fetched))) << c.name;
        const ReadBack back = readBack(page->outerHtml());
        EXPECT_EQ(back.scripts, c.scripts) << c.name;
        EXPECT_TRUE(back.paragraphAfter) << c.name;
    }
}

TEST(HtmlScriptInliner, EscapesEveryClosingScriptTag)
{
    EXPECT_EQ(HtmlScriptInliner::escapeScriptText(QStringLiteral("a</script>b</SCRIPT >c</Script")),
              QStringLiteral("a<\\/script>b<\\/SCRIPT >c<\\/Script"));
    EXPECT_EQ(HtmlScriptInliner::escapeScriptText(QStringLiteral("x < /script </scrip")),
              QStringLiteral("x < /script </scrip"));
    EXPECT_EQ(HtmlScriptInliner::escapeScriptText(QStringLiteral("<!--<!-<!- -<!---->")),
              QStringLiteral("<\\!--<!-<!- -<\\!---->"));
}

TEST(HtmlScriptInliner, DeepNestingNeitherRecursesNorBlowsUp)
{
    // Gumbo frees its tree recursively and records an error with a copy of the open
    // elements for every misnested tag; neither may take the process down.
    const int depth = 150'000;
    QString html = QStringLiteral("<svg>");
    html.reserve(depth * 3 + 16);
    for (int i = 0; i < depth; ++i)
        html += QStringLiteral("<g>");
    const auto page = HtmlScriptInliner::parse(html);
    ASSERT_TRUE(page);
    const QString out = page->outerHtml();
    EXPECT_EQ(out.count(QStringLiteral("<g>")), depth);
    EXPECT_EQ(out.count(QStringLiteral("</g>")), depth);
}
