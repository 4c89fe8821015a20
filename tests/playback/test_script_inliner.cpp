#include "media/html/HtmlDocument.h"
#include "playback/HtmlScriptInliner.h"

#include <gtest/gtest.h>

#include <vector>


// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using CorePlaylist::HtmlScriptInliner;

TEST(HtmlScriptInliner, KeepsAPageWithNothingEmbeddedAsItCame)
{
    const char *pages[] = {
        // Markup that a writer of the parsed tree would spell differently.
        "<!doctype html><title>A & B</title><p>x",
        "<p title='say \"hi\" & <go>'>1 &lt; 2 &gt; 0 &amp;&nbsp;</p>",
        "<head><style>a > b { content: \"&amp;\" }</style><script>if (a < b && c) {}</script>"
        "<link rel=stylesheet href=s.css></head><body><br><img src=a.png><input disabled>",
        "<svg VIEWBOX='0 0 10 10' preserveaspectratio=none xmlns:xlink='http://www.w3.org/1999/xlink'>"
        "<lineargradient gradientunits='userSpaceOnUse'/><foreignobject><div>x</div></foreignobject>"
        "<use xlink:href='#a'/><feGaussianBlur stdDeviation=2 /></svg><math definitionurl=u><mi>x</mi></math>",
        "<!-- top --><body><!--in--><template><b>t</b></template><pre>\n\nline</pre><textarea>\n\nx</textarea>",
        "<My-Widget data-x=1>w</My-Widget>",
        "",
        "\xef\xbb\xbf<P>caf\xc3\xa9 \xf0\x9f\x98\x80\r\n<SCRIPT SRC=a.js>fallback()</SCRIPT >\r\n",
        // Parsed again, the written tree of these would move the script out of the drawing or
        // into another element.
        "<svg></p><script src=\"a.js\"></script></svg>",
        "<svg><text>a</br>b</text></svg><script src=a.js></script>",
        "<script src=a.js><!--<script>",
    };
    for (const char *page : pages) {
        const auto inliner = HtmlScriptInliner::parse(QString::fromUtf8(page));
        ASSERT_TRUE(inliner) << page;
        EXPECT_EQ(inliner->outerHtml(), QString::fromUtf8(page));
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
        "<!doctype html>\r\n<HTML><head><SCRIPT SRC='a.js' TYPE=module>fallback()</SCRIPT >"
        "<script src=b.js></script><body><P ID=after>after &amp; more"));
    ASSERT_TRUE(page);
    const QString scriptA = QStringLiteral("const s = \"</script><p id=x>\"; if (1 < 2 && s) {}\n");
    EXPECT_TRUE(page->embedScript(0, scriptA));
    EXPECT_FALSE(page->embedScript(2, QStringLiteral("x")));
    EXPECT_FALSE(page->embedScript(-1, QStringLiteral("x")));

    const QString html = page->outerHtml();
    EXPECT_EQ(html,
              QStringLiteral("<!doctype html>\r\n<HTML><head><SCRIPT TYPE=module>"
                             "const s = \"<\\/script><p id=x>\"; if (1 < 2 && s) {}\n</script>"
                             "<script src=b.js></script><body><P ID=after>after &amp; more"));

    // Read back, the embedded text cannot end its element early: the rest of the page is intact.
    const auto reread = HtmlScriptInliner::parse(html);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->scriptSources(), QStringList({"b.js"}));
    EXPECT_EQ(reread->outerHtml(), html);
}

TEST(HtmlScriptInliner, ChangesOnlyTheEmbeddedScriptElements)
{
    struct Case
    {
        const char *name;
        const char *page;
        std::vector<std::pair<int, const char *>> embedded; // index, fetched text
        const char *expected;
    };
    const Case cases[] = {
        {"a stray end tag in a drawing before the script", "<svg><text></p></text></svg><script src=a.js></script><p>x",
         {{0, "lib()"}}, "<svg><text></p></text></svg><script>lib()</script><p>x"},
        {"no end tag: the script runs to the end of the page", "<p>x</p><script src=a.js>fallback(",
         {{0, "lib()"}}, "<p>x</p><script>lib()</script>"},
        {"text of several bytes per character before and after",
         "<p>caf\xc3\xa9 \xf0\x9f\x98\x80</p><script src=a.js></script><p>\xc3\xbc</p>", {{0, "s = '\xc3\xa9'"}},
         "<p>caf\xc3\xa9 \xf0\x9f\x98\x80</p><script>s = '\xc3\xa9'</script><p>\xc3\xbc</p>"},
        {"a script not embedded keeps its source and text",
         "<script src=a.js></script>\n<script src=b.js>keep()</script>\n<script src=c.js></script>",
         {{0, "A()"}, {2, "C()"}}, "<script>A()</script>\n<script src=b.js>keep()</script>\n<script>C()</script>"},
        {"a repeated src goes with the first",
         "<script src=a.js async src=b.js\nsrc=c.js></script>", {{0, "A()"}}, "<script async>A()</script>"},
        {"a tag of more repeated sources than are cut out is written anew",
         "<script src=1 src=2 src=3 src=4 src=5 src=6 src=7 src=8 src=9 async>", {{0, "A()"}},
         "<script async=\"\">A()</script>"},
        // The div (with script b) is moved before the table: the page lists b first.
        {"document order differs from the order in the text",
         "<table><script src=a.js></script><div><script src=b.js></script></div></table>",
         {{0, "B()"}, {1, "A()"}}, "<table><script>A()</script><div><script>B()</script></div></table>"},
        {"an end tag with attributes and another letter case", "<script src=a.js></SCRIPT foo=bar ><br>",
         {{0, "A()"}}, "<script>A()</script><br>"},
        // The start tag keeps its spelling; only the "src" goes.
        {"attributes as written", "<SCRIPT Type='module'\n src=\"a.js\"defer/>", {{0, "A()"}},
         "<SCRIPT Type='module'\ndefer/>A()</script>"},
        // Gumbo reads the repeated x/=y as an attribute named "x=y", which no start tag
        // can spell; the tag keeps its own text, read back the same way.
        {"attributes the parser reads oddly", "<script x/=y x/=y src=a.js>", {{0, "A()"}},
         "<script x/=y x/=y>A()</script>"},
    };
    for (const Case &c : cases) {
        auto page = HtmlScriptInliner::parse(QString::fromUtf8(c.page));
        ASSERT_TRUE(page) << c.name;
        for (const auto &[index, fetched] : c.embedded)
            EXPECT_TRUE(page->embedScript(index, QString::fromUtf8(fetched))) << c.name;
        EXPECT_EQ(page->outerHtml(), QString::fromUtf8(c.expected)) << c.name;
    }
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
    const QString drawing = QStringLiteral("<svg>") + QStringLiteral("<g>").repeated(150'000) + QStringLiteral("</svg>");
    const QString html = drawing + QStringLiteral("<script src=a.js></script>");
    const auto page = HtmlScriptInliner::parse(html);
    ASSERT_TRUE(page);
    // Compared as truth values: a failure would print the whole page.
    EXPECT_TRUE(page->outerHtml() == html);
    ASSERT_TRUE(page->embedScript(0, QStringLiteral("A()")));
    EXPECT_TRUE(page->outerHtml() == drawing + QStringLiteral("<script>A()</script>"));
}
