#include "playback/HtmlScriptInliner.h"

#include <QSet>
#include <cstdlib>
#include <deque>
#include <gumbo.h>
#include <optional>
#include <vector>

namespace CorePlaylist {

namespace {

enum class Namespace { html, svg, mathml };

struct Attribute
{
    QString name; // as written: prefixed for the xlink, xml and xmlns namespaces
    QString value;
};

struct Node
{
    enum class Kind { element, text, comment, raw };

    Kind kind = Kind::text;
    Namespace ns = Namespace::html;
    QString name;
    std::vector<Attribute> attributes;
    QString text;
    Node *parent = nullptr;
    std::vector<Node *> children;
};

// Gumbo frees its tree recursively, which a deeply nested page turns into a stack
// overflow. Every block it asks for is kept here instead and released in one sweep.
class Arena
{
public:
    ~Arena()
    {
        for (void *block : m_blocks)
            std::free(block);
    }

    static void *allocate(void *userData, size_t size)
    {
        auto *arena = static_cast<Arena *>(userData);
        void *block = std::malloc(size == 0 ? 1 : size);
        if (block)
            arena->m_blocks.push_back(block);
        return block;
    }

    static void release(void *, void *) {}

private:
    std::vector<void *> m_blocks;
};

bool isHtml(const Node *node, std::initializer_list<const char *> names)
{
    if (!node || node->kind != Node::Kind::element || node->ns != Namespace::html)
        return false;
    for (const char *name : names) {
        if (node->name == QLatin1String(name))
            return true;
    }
    return false;
}

bool isVoidElement(const Node *node)
{
    return isHtml(node, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img",
                         "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

bool holdsRawText(const Node *node)
{
    return isHtml(node, {"style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext"});
}

QString elementName(const GumboElement &element)
{
    QString name;
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        name = QString::fromUtf8(gumbo_normalized_tagname(element.tag));
    } else if (element.original_tag.data && element.original_tag.length > 0) {
        GumboStringPiece piece = element.original_tag;
        gumbo_tag_from_original_text(&piece);
        name = QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
    }
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG && !name.isEmpty()) {
        const QByteArray lower = name.toUtf8();
        GumboStringPiece piece{lower.constData(), size_t(lower.size())};
        if (const char *adjusted = gumbo_normalize_svg_tagname(&piece))
            name = QString::fromUtf8(adjusted);
    }
    return name;
}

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

} // namespace

struct HtmlScriptInliner::Document
{
    std::optional<QString> doctype;
    std::deque<Node> nodes; // owns every node; children are pointers into it
    std::vector<Node *> topLevel;
    std::vector<Node *> scripts;

    Node *make(Node::Kind kind, Node *parent)
    {
        Node &node = nodes.emplace_back();
        node.kind = kind;
        node.parent = parent;
        (parent ? parent->children : topLevel).push_back(&node);
        return &node;
    }
};

HtmlScriptInliner::HtmlScriptInliner(std::unique_ptr<Document> document) : d(std::move(document)) {}

HtmlScriptInliner::~HtmlScriptInliner() = default;

std::unique_ptr<HtmlScriptInliner> HtmlScriptInliner::parse(const QString &html)
{
    const QByteArray utf8 = html.toUtf8();
    Arena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::release;
    options.userdata = &arena;
    // Recording parse errors copies the stack of open elements for each one, which costs
    // memory by the square of the nesting depth. Nothing here reads them.
    options.max_errors = 0;
    GumboOutput *output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    if (!output || !output->document || output->document->type != GUMBO_NODE_DOCUMENT)
        return nullptr;

    auto document = std::make_unique<Document>();
    const GumboDocument &gumboDocument = output->document->v.document;
    if (gumboDocument.has_doctype)
        document->doctype = QString::fromUtf8(gumboDocument.name ? gumboDocument.name : "");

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
            Node *node = document->make(Node::Kind::element, parent);
            node->name = elementName(element);
            node->ns = element.tag_namespace == GUMBO_NAMESPACE_SVG      ? Namespace::svg
                       : element.tag_namespace == GUMBO_NAMESPACE_MATHML ? Namespace::mathml
                                                                         : Namespace::html;
            node->attributes.reserve(element.attributes.length);
            bool hasSource = false;
            for (unsigned i = 0; i < element.attributes.length; ++i) {
                const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[i]);
                node->attributes.push_back({attributeName(*attribute), QString::fromUtf8(attribute->value)});
                if (attribute->attr_namespace == GUMBO_ATTR_NAMESPACE_NONE && qstrcmp(attribute->name, "src") == 0)
                    hasSource = true;
            }
            if (hasSource && isHtml(node, {"script"}))
                document->scripts.push_back(node);
            for (unsigned i = element.children.length; i > 0; --i)
                pending.emplace_back(static_cast<const GumboNode *>(element.children.data[i - 1]), node);
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            document->make(Node::Kind::text, parent)->text = QString::fromUtf8(source->v.text.text);
            break;
        case GUMBO_NODE_COMMENT:
            document->make(Node::Kind::comment, parent)->text = QString::fromUtf8(source->v.text.text);
            break;
        case GUMBO_NODE_DOCUMENT:
            break;
        }
    }
    // The arena releases gumbo's whole tree here; the output is not destroyed node by node.
    return std::unique_ptr<HtmlScriptInliner>(new HtmlScriptInliner(std::move(document)));
}

QStringList HtmlScriptInliner::scriptSources() const
{
    QStringList sources;
    sources.reserve(qsizetype(d->scripts.size()));
    for (const Node *script : d->scripts) {
        for (const Attribute &attribute : script->attributes) {
            if (attribute.name == QLatin1String("src")) {
                sources.append(attribute.value);
                break;
            }
        }
    }
    return sources;
}

bool HtmlScriptInliner::embedScript(int index, const QString &scriptText)
{
    if (index < 0 || size_t(index) >= d->scripts.size())
        return false;
    Node *script = d->scripts[size_t(index)];
    auto &attributes = script->attributes;
    attributes.erase(std::remove_if(attributes.begin(), attributes.end(),
                                    [](const Attribute &a) { return a.name == QLatin1String("src"); }),
                     attributes.end());
    d->make(Node::Kind::raw, script)->text = escapeScriptText(scriptText);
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
    QString out;
    if (d->doctype)
        out += QStringLiteral("<!DOCTYPE ") + *d->doctype + QLatin1Char('>');

    struct Frame
    {
        const Node *node;
        bool closing;
    };
    std::vector<Frame> pending;
    for (auto it = d->topLevel.rbegin(); it != d->topLevel.rend(); ++it)
        pending.push_back({*it, false});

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
            if (holdsRawText(node->parent))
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
            if (node->name.isEmpty()) {
                // An element gumbo could not name: keep its content.
                for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                    pending.push_back({*it, false});
                break;
            }
            out += QLatin1Char('<') + node->name;
            for (const Attribute &attribute : node->attributes) {
                out += QLatin1Char(' ') + attribute.name + QLatin1String("=\"");
                appendEscaped(out, attribute.value, true);
                out += QLatin1Char('"');
            }
            out += QLatin1Char('>');
            if (isVoidElement(node))
                break;
            // The parser drops one newline right after these start tags; write it back.
            if (isHtml(node, {"pre", "textarea", "listing"}) && !node->children.empty()) {
                const Node *first = node->children.front();
                if (first->kind == Node::Kind::text && first->text.startsWith(QLatin1Char('\n')))
                    out += QLatin1Char('\n');
            }
            pending.push_back({node, true});
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                pending.push_back({*it, false});
            break;
        }
        }
    }
    return out;
}

} // namespace CorePlaylist
