/*
 * Tests for HtmlDocument, which parses HTML into a tree of Nodes, edits that tree and writes it
 * back as text. Most tests hold a table of inputs and expected text, then loop over it and attach
 * the input or case name to each failed check. The reserialized helper tests a whole page: it
 * parses the page and writes it again. Other tests find single elements with selectFirst and write
 * one subtree with the static outerHtml. The last test reads the source spans that parsing records
 * for start and end tags.
 */
#include "media/html/HtmlDocument.h"

#include <gtest/gtest.h>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using CoreAsset::HtmlDocument;
using Node = HtmlDocument::Node;

namespace {

// Parses html and returns the whole document written back out. If parsing fails, it records a test
// failure and returns an empty QString, so the caller's comparison also fails instead of
// dereferencing a null document.
QString reserialized(const QString &html)
{
    const auto document = HtmlDocument::parse(html);
    EXPECT_TRUE(document);
    return document ? document->outerHtml() : QString();
}

// Returns the first element in document order whose stored name equals name exactly, in any
// namespace. Lower-case names therefore match tags written in upper case, such as "b" for "<B
// id=x>". It returns null when no element matches.
const Node *firstElement(const HtmlDocument &document, const char *name)
{
    return document.selectFirst([name](const Node &n) { return n.isElement() && n.name == QLatin1String(name); });
}

} // namespace

// Each case builds one detached element in a fresh document and writes only that element. The
// expected strings therefore hold no html, head or body.
TEST(HtmlDocument, WritesTextByItsContext)
{
    using Namespace = HtmlDocument::Namespace;
    enum class Put { text, raw, attribute };
    // Holds every character the writer treats specially: &, <, >, a double quote and U+00A0. The
    // quote is escaped only inside an attribute value, and U+00A0 is written as &nbsp;.
    const QString special = QString::fromUtf8("a & b < c > d \" e \u00a0f");
    const struct
    {
        const char *name;
        const char *tag;
        Namespace ns;
        Put put;
        QString expected;
    } cases[] = {
        {"text of an HTML element", "p", Namespace::html, Put::text, "<p>a &amp; b &lt; c &gt; d \" e &nbsp;f</p>"},
        {"attribute value", "p", Namespace::html, Put::attribute,
         "<p title=\"a &amp; b &lt; c &gt; d &quot; e &nbsp;f\"></p>"},
        {"HTML raw-text element", "style", Namespace::html, Put::text, "<style>" + special + "</style>"},
        {"an SVG style element holds ordinary text", "style", Namespace::svg, Put::text,
         "<style>a &amp; b &lt; c &gt; d \" e &nbsp;f</style>"},
        {"raw text is written as it is anywhere", "p", Namespace::html, Put::raw, "<p>" + special + "</p>"},
        {"a void element writes neither content nor end tag", "br", Namespace::html, Put::text, "<br>"},
        {"an element without a name keeps its content", "", Namespace::html, Put::text,
         "a &amp; b &lt; c &gt; d \" e &nbsp;f"},
    };
    for (const auto &c : cases) {
        HtmlDocument document;
        // An empty tag name gives an element that writes no tags, only its escaped content, as the
        // last case expects.
        Node *element = document.createElement(QString::fromLatin1(c.tag), c.ns);
        switch (c.put) {
        case Put::text:
            document.appendText(element, special);
            break;
        case Put::raw:
            document.appendRaw(element, special);
            break;
        case Put::attribute:
            element->setAttribute("title", special);
            break;
        }
        // The static outerHtml writes a single node and its subtree. The member outerHtml used by
        // reserialized writes the whole document.
        EXPECT_EQ(HtmlDocument::outerHtml(*element), c.expected) << c.name;
    }
}

// Checks that SVG names are case-corrected, CDATA becomes text, and malformed tag names survive,
// so the written text parses back the same way.
TEST(HtmlDocument, WritesParsedForeignContentAsTheBrowserReadsIt)
{
    const struct
    {
        const char *input;
        const char *expected; // the body's content
    } cases[] = {
        // Tag names of any case get the SVG spelling; attributes too.
        {"<SVG VIEWBOX='0 0 1 1'><CLIPPATH></CLIPPATH><FEBLEND></FEBLEND></SVG>",
         "<svg viewBox=\"0 0 1 1\"><clipPath></clipPath><feBlend></feBlend></svg>"},
        // A CDATA section of foreign content is text in the tree.
        {"<svg><![CDATA[x<y]]></svg>", "<svg>x&lt;y</svg>"},
        // Parsed with scripting off, a noscript element holds elements and escaped text.
        {"<body><noscript><b>&lt;i&gt;</b></noscript>", "<noscript><b>&lt;i&gt;</b></noscript>"},
        // A vertical tab or a "<" is part of a tag name: these are no b or head elements.
        {"<svg><B\vX>t</svg><Head\v<script>u", "<svg><b\vx>t</b\vx></svg><head\v<script>u</head\v<script>"},
    };
    for (const auto &c : cases) {
        const auto document = HtmlDocument::parse(QString::fromUtf8(c.input));
        ASSERT_TRUE(document) << c.input;
        // isHtmlElement restricts the match to the HTML namespace, so only the parser's body
        // element qualifies. Its content is exactly what each case expects.
        const Node *body = document->selectFirst([](const Node &n) { return n.isHtmlElement(QLatin1String("body")); });
        ASSERT_TRUE(body) << c.input;
        EXPECT_EQ(HtmlDocument::outerHtml(*body), QStringLiteral("<body>") + c.expected + "</body>") << c.input;
    }
}

TEST(HtmlDocument, EditsMoveNodesAndKeepAttributeOrder)
{
    auto document = HtmlDocument::parse(QStringLiteral("<p id=a class=c><span id=s>x</span></p>"));
    ASSERT_TRUE(document);
    Node *p = document->selectFirst([](const Node &n) { return n.attribute(u"id") == QStringLiteral("a"); });
    Node *span = document->selectFirst([](const Node &n) { return n.isHtmlElement(QLatin1String("span")); });
    ASSERT_TRUE(p && span);
    // Parsing adds the implied html, head and body elements to p and span, giving five.
    EXPECT_EQ(document->select([](const Node &n) { return n.isElement(); }).size(), 5u); // html head body p span

    // setAttribute on an existing name replaces the value where it stands, while a new name goes
    // last. With class removed, the page is written as id="b" then title="t".
    p->setAttribute("id", "b"); // in place
    p->setAttribute("title", "t"); // appended
    p->removeAttribute(u"class");
    EXPECT_EQ(p->attribute(u"class"), std::nullopt);

    Node *div = document->createElement("div");
    // Appending a node that already has a parent detaches it first. That is why p is empty in the
    // final page, while the detached div carries span.
    EXPECT_TRUE(document->appendChild(div, span)); // moved out of the page
    // Appending a node under itself or under its own descendant returns false and leaves the tree
    // unchanged. The following checks show span still under div.
    EXPECT_FALSE(document->appendChild(span, div)) << "a node cannot go below itself";
    EXPECT_FALSE(document->appendChild(span, span));
    EXPECT_EQ(HtmlDocument::outerHtml(*div), "<div><span id=\"s\">x</span></div>");
    EXPECT_EQ(document->outerHtml(),
              "<html><head></head><body><p id=\"b\" title=\"t\"></p></body></html>");
}

// Whole pages are parsed and written back, covering implied structure, doctype, escaping, raw-text
// and void elements, foreign names and attributes, and comments. Even an empty input yields the
// html/head/body skeleton.
TEST(HtmlDocument, WritesParsedPagesBack)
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

// Writing must reach a fixed point after one round: parsing the written text and writing it again
// gives the same text. For example, the attribute &amp;quot; is read as the text &quot; and
// written back as &amp;quot;.
TEST(HtmlDocument, WritingIsStableUnderReparsing)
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

TEST(HtmlDocument, WritesHtmlElementsLeftInsideForeignContentAsTheirContent)
{
    // The parser leaves an HTML element inside a drawing for a stray "</p>" or "</br>"; its
    // start tag, written there, would end the drawing when the text is parsed again.
    const struct
    {
        const char *input;
        const char *expected; // the body's content
    } cases[] = {
        {"<svg></p><script>a()</script><circle/></svg>", "<svg><script>a()</script><circle></circle></svg>"},
        {"<svg><text>a</br>b</text></svg>", "<svg><text>ab</text></svg>"},
        // Where a drawing or formula holds HTML content, HTML elements stay.
        {"<svg><foreignObject></p></foreignObject><desc></p></desc></svg>",
         "<svg><foreignObject><p></p></foreignObject><desc><p></p></desc></svg>"},
        {"<math><mi></p></mi><annotation-xml encoding=Text/HTML></p></annotation-xml></math>",
         "<math><mi><p></p></mi><annotation-xml encoding=\"Text/HTML\"><p></p></annotation-xml></math>"},
    };
    // Each case is checked twice: first the written body, then that the written text parses back
    // to the same body. Only the added html and head differ.
    for (const auto &c : cases) {
        const auto document = HtmlDocument::parse(QString::fromUtf8(c.input));
        ASSERT_TRUE(document) << c.input;
        const Node *body = firstElement(*document, "body");
        ASSERT_TRUE(body) << c.input;
        const QString written = HtmlDocument::outerHtml(*body);
        EXPECT_EQ(written, QStringLiteral("<body>") + c.expected + "</body>") << c.input;
        // Parsed again, everything stays where it was written.
        EXPECT_EQ(reserialized(written), "<html><head></head>" + written + "</html>") << c.input;
    }
}

TEST(HtmlDocument, RecordsWhereTheTagsOfElementsStand)
{
    // Offsets count the bytes of the UTF-8 text: "é" takes two.
    const QString text = QString::fromUtf8("<p>\xc3\xa9<B id=x>y</B ></p><i>z<script>s</script>");
    // Spans count UTF-8 bytes, so they are cut from this byte array rather than from the QString.
    // In the QString, "é" is one unit, which would shift every later offset by one.
    const QByteArray utf8 = text.toUtf8();
    const auto document = HtmlDocument::parse(text);
    ASSERT_TRUE(document);
    const struct
    {
        const char *element;
        const char *startTag; // "" when implied
        const char *endTag;
    } cases[] = {
        {"html", "", ""}, {"body", "", ""}, {"p", "<p>", "</p>"}, {"b", "<B id=x>", "</B >"},
        {"i", "<i>", ""}, {"script", "<script>", "</script>"},
    };
    for (const auto &c : cases) {
        const Node *element = firstElement(*document, c.element);
        ASSERT_TRUE(element) << c.element;
        // Maps an empty span to an empty QByteArray so it compares equal to QByteArray(""), the
        // expected value for an implied tag.
        const auto spanned = [&](const HtmlDocument::SourceSpan &span) {
            return span.isEmpty() ? QByteArray() : utf8.mid(span.offset, span.length);
        };
        EXPECT_EQ(spanned(element->startTag), QByteArray(c.startTag)) << c.element;
        EXPECT_EQ(spanned(element->endTag), QByteArray(c.endTag)) << c.element;
    }
}

TEST(HtmlDocument, WritesDeepNestingWithoutRecursion)
{
    // 150,000 unclosed g elements nest one inside the next under svg, which is deep enough that
    // one stack frame per level could exhaust the stack while writing.
    const int depth = 150'000;
    const QString out = reserialized(QStringLiteral("<svg>") + QStringLiteral("<g>").repeated(depth));
    // The parser closes every open g at the end of input, so the writer must emit all 150,000
    // start tags and all 150,000 end tags.
    EXPECT_EQ(out.count(QStringLiteral("<g>")), depth);
    EXPECT_EQ(out.count(QStringLiteral("</g>")), depth);
}
