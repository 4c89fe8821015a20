#include "media/html/HtmlDocument.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdlib>

namespace CoreAsset {

namespace {

using Node = HtmlDocument::Node;

// Gumbo frees its tree recursively, which a deeply nested page turns into a stack
// overflow. Every block it asks for is kept here instead and released in one sweep.
class Arena
{
public:
    Arena() = default;
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;
    ~Arena()
    {
        for (void *block : m_blocks)
            std::free(block);
    }

    GumboOptions options()
    {
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = [](void *arena, size_t size) -> void * {
            void *block = std::malloc(size == 0 ? 1 : size);
            if (block)
                static_cast<Arena *>(arena)->m_blocks.push_back(block);
            return block;
        };
        options.deallocator = [](void *, void *) {};
        options.userdata = this;
        // Recording parse errors copies the stack of open elements for each one, which costs
        // memory by the square of the nesting depth. Nothing here reads them.
        options.max_errors = 0;
        return options;
    }

private:
    std::vector<void *> m_blocks;
};

bool isOneOf(const Node *node, std::initializer_list<const char *> names)
{
    if (!node || node->kind != Node::Kind::element || node->ns != HtmlDocument::Namespace::html)
        return false;
    for (const char *name : names) {
        if (node->name == QLatin1String(name))
            return true;
    }
    return false;
}

bool isVoidElement(const Node *node)
{
    return isOneOf(node, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img",
                          "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Elements whose text is written as it is. Gumbo parses with scripting off, so the text
// of a noscript element is ordinary text and is escaped like any other.
bool holdsRawText(const Node *node)
{
    return isOneOf(node, {"style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext"});
}

// The name of a start tag as the tokenizer reads it: everything after the "<" up to white
// space, "/" or ">" (a vertical tab or a "<" belongs to the name), ASCII letters in lower case,
// NUL as U+FFFD. Gumbo's own helper ends the name at other characters as well.
QString unknownTagName(const GumboStringPiece &startTag)
{
    const QByteArrayView tag(startTag.data + 1, qsizetype(startTag.length) - 1);
    qsizetype end = 0;
    while (end < tag.size() && !QByteArrayView("\t\n\f\r />").contains(tag[end]))
        ++end;
    QString name = QString::fromUtf8(tag.first(end));
    for (QChar &c : name) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
        else if (c == QChar(0))
            c = QChar(0xFFFD);
    }
    return name;
}

// The element's name as it is written: HTML names in lower case, SVG names in their
// camel case (linearGradient, foreignObject), unknown names as parsed, in lower case.
QString elementName(const GumboElement &element)
{
    QString name;
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        name = QString::fromUtf8(gumbo_normalized_tagname(element.tag));
    } else if (element.original_tag.data && element.original_tag.length > 1) {
        name = unknownTagName(element.original_tag);
    }
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG && !name.isEmpty()) {
        const QByteArray lower = name.toUtf8();
        GumboStringPiece piece{lower.constData(), size_t(lower.size())};
        if (const char *adjusted = gumbo_normalize_svg_tagname(&piece))
            name = QString::fromUtf8(adjusted);
    }
    return name;
}

// Gumbo already gives SVG and MathML attributes their case; foreign namespaces get their prefix back.
QString attributeName(const GumboAttribute &attribute)
{
    const QString name = QString::fromUtf8(attribute.name);
    switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
        return QStringLiteral("xlink:") + name;
    case GUMBO_ATTR_NAMESPACE_XML:
        return QStringLiteral("xml:") + name;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
        return name == QLatin1String("xmlns") ? name : QStringLiteral("xmlns:") + name;
    case GUMBO_ATTR_NAMESPACE_NONE:
        break;
    }
    return name;
}

// A piece of gumbo's input as a range of it; empty when the piece is not inside the input.
HtmlDocument::SourceSpan spanOf(const GumboStringPiece &piece, const QByteArray &input)
{
    if (!piece.data || piece.length == 0 || piece.data < input.constData())
        return {};
    const auto offset = qsizetype(piece.data - input.constData());
    if (offset > input.size() || qsizetype(piece.length) > input.size() - offset)
        return {};
    return {offset, qsizetype(piece.length)};
}

HtmlDocument::Namespace namespaceOf(const GumboElement &element)
{
    switch (element.tag_namespace) {
    case GUMBO_NAMESPACE_SVG:
        return HtmlDocument::Namespace::svg;
    case GUMBO_NAMESPACE_MATHML:
        return HtmlDocument::Namespace::mathml;
    case GUMBO_NAMESPACE_HTML:
        break;
    }
    return HtmlDocument::Namespace::html;
}

// A foreign element whose content is read by the HTML rules: there, HTML elements stay HTML.
bool isHtmlIntegrationPoint(const Node *node)
{
    if (!node || node->kind != Node::Kind::element)
        return false;
    switch (node->ns) {
    case HtmlDocument::Namespace::html:
        return false;
    case HtmlDocument::Namespace::svg:
        return node->name == QLatin1String("foreignObject") || node->name == QLatin1String("desc")
            || node->name == QLatin1String("title");
    case HtmlDocument::Namespace::mathml:
        break;
    }
    for (const char *name : {"mi", "mo", "mn", "ms", "mtext"}) {
        if (node->name == QLatin1String(name))
            return true;
    }
    const QString encoding = node->attribute(u"encoding").value_or(QString());
    return node->name == QLatin1String("annotation-xml")
        && (encoding.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0
            || encoding.compare(QLatin1String("application/xhtml+xml"), Qt::CaseInsensitive) == 0);
}

// The parser may leave an HTML element right inside a drawing or formula (a stray "</p>"
// there gives an empty p); written there, its start tag would end the drawing when the
// text is parsed again and move everything after it out. Such an element is written as
// its content.
bool breaksOutOf(const Node *node, const Node *writtenParent)
{
    return node->ns == HtmlDocument::Namespace::html && writtenParent
        && writtenParent->ns != HtmlDocument::Namespace::html && !isHtmlIntegrationPoint(writtenParent);
}

void appendEscaped(QString &out, const QString &text, bool inAttribute)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case 0x00A0:
            out += QLatin1String("&nbsp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            if (inAttribute)
                out += QLatin1String("&quot;");
            else
                out += c;
            break;
        default:
            out += c;
        }
    }
}

// Writes the nodes and their subtrees in order, with an explicit stack instead of recursion.
// Each node is written into the element whose tags were written last around it (its
// parent, unless that was written as its content only). An element at the top is written
// with its tags wherever the caller puts it; text at the top is written as in its parent.
void write(const std::vector<const Node *> &roots, QString &out)
{
    struct Frame
    {
        const Node *node;
        const Node *writtenParent;
        bool closing;
    };
    std::vector<Frame> pending;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        pending.push_back({*it, (*it)->isElement() ? nullptr : (*it)->parent, false});

    while (!pending.empty()) {
        const Frame frame = pending.back();
        pending.pop_back();
        const Node *node = frame.node;
        if (frame.closing) {
            out += QLatin1String("</") + node->name + QLatin1Char('>');
            continue;
        }
        switch (node->kind) {
        case Node::Kind::text:
            if (holdsRawText(frame.writtenParent))
                out += node->text;
            else
                appendEscaped(out, node->text, false);
            break;
        case Node::Kind::raw:
            out += node->text;
            break;
        case Node::Kind::comment:
            out += QLatin1String("<!--") + node->text + QLatin1String("-->");
            break;
        case Node::Kind::element: {
            if (node->name.isEmpty() || breaksOutOf(node, frame.writtenParent)) {
                // An element gumbo could not name, or one that cannot stand here: keep its content.
                for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                    pending.push_back({*it, frame.writtenParent, false});
                break;
            }
            out += QLatin1Char('<') + node->name;
            for (const HtmlDocument::Attribute &attribute : node->attributes) {
                out += QLatin1Char(' ') + attribute.name + QLatin1String("=\"");
                appendEscaped(out, attribute.value, true);
                out += QLatin1Char('"');
            }
            out += QLatin1Char('>');
            if (isVoidElement(node))
                break;
            // The parser drops one newline right after these start tags; write it back.
            if (isOneOf(node, {"pre", "textarea", "listing"}) && !node->children.empty()) {
                const Node *first = node->children.front();
                if (first->kind == Node::Kind::text && first->text.startsWith(QLatin1Char('\n')))
                    out += QLatin1Char('\n');
            }
            pending.push_back({node, frame.writtenParent, true});
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                pending.push_back({*it, node, false});
            break;
        }
        }
    }
}

} // namespace

bool HtmlDocument::Node::isHtmlElement(QLatin1String tagName) const
{
    return kind == Kind::element && ns == Namespace::html && name == tagName;
}

std::optional<QString> HtmlDocument::Node::attribute(QStringView attributeName) const
{
    for (const Attribute &attribute : attributes) {
        if (attribute.name == attributeName)
            return attribute.value;
    }
    return std::nullopt;
}

void HtmlDocument::Node::setAttribute(const QString &attributeName, const QString &value)
{
    for (Attribute &attribute : attributes) {
        if (attribute.name == attributeName) {
            attribute.value = value;
            return;
        }
    }
    attributes.push_back({attributeName, value});
}

void HtmlDocument::Node::removeAttribute(QStringView attributeName)
{
    attributes.erase(std::remove_if(attributes.begin(), attributes.end(),
                                    [&](const Attribute &a) { return a.name == attributeName; }),
                     attributes.end());
}

std::optional<HtmlDocument> HtmlDocument::parse(const QString &html)
{
    const QByteArray utf8 = html.toUtf8();
    Arena arena;
    const GumboOptions options = arena.options();
    GumboOutput *output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    if (!output || !output->document || output->document->type != GUMBO_NODE_DOCUMENT)
        return std::nullopt;

    HtmlDocument document;
    const GumboDocument &gumboDocument = output->document->v.document;
    if (gumboDocument.has_doctype)
        document.doctype = QString::fromUtf8(gumboDocument.name ? gumboDocument.name : "");

    // Depth-first in document order without recursion: children are pushed in reverse.
    std::vector<std::pair<const GumboNode *, Node *>> pending;
    for (unsigned i = gumboDocument.children.length; i > 0; --i)
        pending.emplace_back(static_cast<const GumboNode *>(gumboDocument.children.data[i - 1]), nullptr);

    while (!pending.empty()) {
        const auto [source, parent] = pending.back();
        pending.pop_back();
        switch (source->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement &element = source->v.element;
            Node *node = document.make(Node::Kind::element, parent);
            node->name = elementName(element);
            node->ns = namespaceOf(element);
            node->startTag = spanOf(element.original_tag, utf8);
            node->endTag = spanOf(element.original_end_tag, utf8);
            node->attributes.reserve(element.attributes.length);
            for (unsigned i = 0; i < element.attributes.length; ++i) {
                const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[i]);
                const GumboStringPiece &name = attribute->original_name;
                const GumboStringPiece &value = attribute->original_value;
                const char *end = value.data && value.length > 0 ? value.data + value.length : name.data + name.length;
                const GumboStringPiece whole{name.data, name.data && end > name.data ? size_t(end - name.data) : 0};
                node->attributes.push_back(
                    {attributeName(*attribute), QString::fromUtf8(attribute->value), spanOf(whole, utf8)});
            }
            for (unsigned i = element.children.length; i > 0; --i)
                pending.emplace_back(static_cast<const GumboNode *>(element.children.data[i - 1]), node);
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA: // a text node in the browser's tree as well
        case GUMBO_NODE_WHITESPACE:
            document.make(Node::Kind::text, parent)->text = QString::fromUtf8(source->v.text.text);
            break;
        case GUMBO_NODE_COMMENT:
            document.make(Node::Kind::comment, parent)->text = QString::fromUtf8(source->v.text.text);
            break;
        case GUMBO_NODE_DOCUMENT:
            break;
        }
    }
    // The arena releases gumbo's whole tree here; the output is not destroyed node by node.
    return document;
}

HtmlDocument::Node *HtmlDocument::make(Node::Kind kind, Node *parent)
{
    Node &node = m_nodes.emplace_back();
    node.kind = kind;
    node.parent = parent;
    (parent ? parent->children : m_topLevel).push_back(&node);
    return &node;
}

HtmlDocument::Node *HtmlDocument::createElement(const QString &name, Namespace ns)
{
    Node &node = m_nodes.emplace_back();
    node.kind = Node::Kind::element;
    node.ns = ns;
    node.name = name;
    return &node;
}

HtmlDocument::Node *HtmlDocument::appendText(Node *parent, const QString &text)
{
    Node *node = make(Node::Kind::text, parent);
    node->text = text;
    return node;
}

HtmlDocument::Node *HtmlDocument::appendRaw(Node *parent, const QString &text)
{
    Node *node = make(Node::Kind::raw, parent);
    node->text = text;
    return node;
}

void HtmlDocument::detach(Node *node)
{
    auto &siblings = node->parent ? node->parent->children : m_topLevel;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
    node->parent = nullptr;
}

void HtmlDocument::removeChildren(Node *parent)
{
    for (Node *child : parent->children)
        child->parent = nullptr;
    parent->children.clear();
}

bool HtmlDocument::appendChild(Node *parent, Node *child)
{
    for (const Node *ancestor = parent; ancestor; ancestor = ancestor->parent) {
        if (ancestor == child)
            return false;
    }
    detach(child);
    child->parent = parent;
    parent->children.push_back(child);
    return true;
}

HtmlDocument::Node *HtmlDocument::find(const std::function<bool(const Node &)> &matches,
                                       std::vector<Node *> *all) const
{
    std::vector<Node *> pending(m_topLevel.rbegin(), m_topLevel.rend());
    while (!pending.empty()) {
        Node *node = pending.back();
        pending.pop_back();
        if (!node->isElement())
            continue;
        if (matches(*node)) {
            if (!all)
                return node;
            all->push_back(node);
        }
        pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
    }
    return nullptr;
}

std::vector<HtmlDocument::Node *> HtmlDocument::select(const std::function<bool(const Node &)> &matches) const
{
    std::vector<Node *> found;
    find(matches, &found);
    return found;
}

HtmlDocument::Node *HtmlDocument::selectFirst(const std::function<bool(const Node &)> &matches) const
{
    return find(matches, nullptr);
}

QString HtmlDocument::outerHtml() const
{
    QString out;
    if (doctype)
        out += QStringLiteral("<!DOCTYPE ") + *doctype + QLatin1Char('>');
    write(std::vector<const Node *>(m_topLevel.begin(), m_topLevel.end()), out);
    return out;
}

QString HtmlDocument::outerHtml(const Node &node)
{
    QString out;
    write({&node}, out);
    return out;
}

} // namespace CoreAsset
