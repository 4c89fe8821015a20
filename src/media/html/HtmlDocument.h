#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace CoreAsset {

// A web page parsed into a small editable tree and written back as HTML. Parsing follows
// the HTML5 rules through gumbo, so malformed markup gives the structure a browser builds;
// SVG and MathML names keep their case ("viewBox", "foreignObject", "definitionURL") and
// attributes of the xlink, xml and xmlns namespaces keep their prefix.
//
// A plain value of its own thread. Parsing, selecting and writing are linear in the
// page's size and never recurse, whatever the nesting depth; gumbo's own tree is kept in
// an arena and released at once, and its parse errors are not recorded (they would cost
// memory by the square of the depth).
class HtmlDocument
{
public:
    enum class Namespace { html, svg, mathml };

    // Where a tag stands in the parsed text: a byte range of the text's UTF-8 form.
    struct SourceSpan
    {
        qsizetype offset = 0;
        qsizetype length = 0; // 0: the tag is not in the text

        bool isEmpty() const { return length == 0; }
        qsizetype end() const { return offset + length; }
    };

    struct Attribute
    {
        QString name; // as written: "href", "viewBox", "xlink:href"
        QString value;
        SourceSpan source; // as parsed: from the name to the end of the value (quotes included)
    };

    struct Node
    {
        // Text is escaped when written, except inside HTML raw-text elements (style,
        // script...); raw text is always written as it is.
        enum class Kind { element, text, comment, raw };

        Kind kind = Kind::text;
        Namespace ns = Namespace::html;
        QString name; // elements: as written; empty for an element gumbo could not name
        std::vector<Attribute> attributes;
        QString text; // text, comment and raw nodes
        Node *parent = nullptr;
        std::vector<Node *> children;
        // Elements only, as parsed: the start tag is not in the text when the parser implied
        // the element, the end tag when it closed the element without one (at the end of
        // the text, or before another tag). Edits leave them as they are.
        SourceSpan startTag;
        SourceSpan endTag;

        bool isElement() const { return kind == Kind::element; }
        // An element of the HTML namespace with that (lower-case) name.
        bool isHtmlElement(QLatin1String tagName) const;
        std::optional<QString> attribute(QStringView attributeName) const;
        // Changes the value in place, or appends the attribute when it is missing.
        void setAttribute(const QString &attributeName, const QString &value);
        void removeAttribute(QStringView attributeName);
    };

    // Nothing when gumbo gives no document. The elements' source spans are ranges of html.toUtf8().
    static std::optional<HtmlDocument> parse(const QString &html);

    HtmlDocument() = default;
    HtmlDocument(HtmlDocument &&) = default;
    HtmlDocument &operator=(HtmlDocument &&) = default;
    HtmlDocument(const HtmlDocument &) = delete;
    HtmlDocument &operator=(const HtmlDocument &) = delete;

    // The doctype's name ("html") when the page had a doctype.
    std::optional<QString> doctype;

    // A new element outside the tree, until it is appended somewhere.
    Node *createElement(const QString &name, Namespace ns = Namespace::html);
    Node *appendText(Node *parent, const QString &text);
    Node *appendRaw(Node *parent, const QString &text);
    // Takes every child out of `parent` (they stay allocated until the document goes).
    void removeChildren(Node *parent);
    // Appends `child` as the last child of `parent`, moving it out of its former place.
    // False, and nothing changes, when `child` is `parent` or holds it.
    bool appendChild(Node *parent, Node *child);

    // The nodes at the top of the document's tree: its root element and comments around it.
    const std::vector<Node *> &topLevelNodes() const { return m_topLevel; }

    // The elements in the document's tree that match, in document order.
    std::vector<Node *> select(const std::function<bool(const Node &)> &matches) const;
    Node *selectFirst(const std::function<bool(const Node &)> &matches) const;

    // The whole document: "<!DOCTYPE name>" when it has a doctype, then its top-level nodes.
    QString outerHtml() const;
    // One node with everything below it.
    static QString outerHtml(const Node &node);

private:
    Node *make(Node::Kind kind, Node *parent);
    void detach(Node *node);
    Node *find(const std::function<bool(const Node &)> &matches, std::vector<Node *> *all) const;

    std::deque<Node> m_nodes; // owns every node; the tree holds pointers into it
    std::vector<Node *> m_topLevel;
};

} // namespace CoreAsset
