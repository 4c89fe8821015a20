#include "media/html/HtmlDocument.h"

#include <gtest/gtest.h>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using CoreAsset::HtmlDocument;
using Node = HtmlDocument::Node;

TEST(HtmlDocument, WritesTextByItsContext)
{
    using Namespace = HtmlDocument::Namespace;
    enum class Put { text, raw, attribute };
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
        EXPECT_EQ(HtmlDocument::outerHtml(*element), c.expected) << c.name;
    }
}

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
    };
    for (const auto &c : cases) {
        const auto document = HtmlDocument::parse(QString::fromUtf8(c.input));
        ASSERT_TRUE(document) << c.input;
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
    EXPECT_EQ(document->select([](const Node &n) { return n.isElement(); }).size(), 5u); // html head body p span

    p->setAttribute("id", "b"); // in place
    p->setAttribute("title", "t"); // appended
    p->removeAttribute(u"class");
    EXPECT_EQ(p->attribute(u"class"), std::nullopt);

    Node *div = document->createElement("div");
    EXPECT_TRUE(document->appendChild(div, span)); // moved out of the page
    EXPECT_FALSE(document->appendChild(span, div)) << "a node cannot go below itself";
    EXPECT_FALSE(document->appendChild(span, span));
    EXPECT_EQ(HtmlDocument::outerHtml(*div), "<div><span id=\"s\">x</span></div>");
    EXPECT_EQ(document->outerHtml(),
              "<html><head></head><body><p id=\"b\" title=\"t\"></p></body></html>");
}
