#include "media/views/SvgDocument.h"

#include <QStringConverter>
#include <QStringList>

#include <gumbo.h>

#include <cstdlib>
#include <vector>

namespace CoreAsset {
namespace {

QString fromPiece(const GumboStringPiece &piece)
{
    return QString::fromUtf8(piece.data, qsizetype(piece.length));
}

bool isVoidHtmlElement(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR: case GUMBO_TAG_COL: case GUMBO_TAG_EMBED: case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT: case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK: case GUMBO_TAG_META: case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

bool isRawTextHtmlElement(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_STYLE: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_XMP: case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_NOSCRIPT:
        return true;
    default:
        return false;
    }
}

// The element's name as it is written: HTML names in lower case, SVG names in
// their camel case (linearGradient, foreignObject), unknown names as parsed.
QString tagName(const GumboElement &element)
{
    GumboStringPiece original = element.original_tag;
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG && original.length > 0) {
        gumbo_tag_from_original_text(&original);
        if (const char *adjusted = gumbo_normalize_svg_tagname(&original))
            return QString::fromUtf8(adjusted);
    }
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromUtf8(gumbo_normalized_tagname(element.tag));
    original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    return fromPiece(original).toLower();
}

QString attributeName(const GumboAttribute &attribute)
{
    const QString local = QString::fromUtf8(attribute.name);
    switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
        return QStringLiteral("xlink:") + local;
    case GUMBO_ATTR_NAMESPACE_XML:
        return QStringLiteral("xml:") + local;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
        return local == QLatin1String("xmlns") ? local : QStringLiteral("xmlns:") + local;
    default:
        return local;
    }
}

QString escapeText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case 0xA0: out += QLatin1String("&nbsp;"); break;
        default: out += c;
        }
    }
    return out;
}

QString escapeAttribute(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case 0xA0: out += QLatin1String("&nbsp;"); break;
        default: out += c;
        }
    }
    return out;
}

using Attributes = QList<QPair<QString, QString>>;

void writeStartTag(const QString &name, const GumboElement &element, const Attributes *override, QString &out)
{
    out += QLatin1Char('<') + name;
    if (override) {
        for (const auto &[key, value] : *override)
            out += QLatin1Char(' ') + key + QLatin1String("=\"") + escapeAttribute(value) + QLatin1Char('"');
    } else {
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[i]);
            out += QLatin1Char(' ') + attributeName(*attribute) + QLatin1String("=\"")
                + escapeAttribute(QString::fromUtf8(attribute->value)) + QLatin1Char('"');
        }
    }
    out += QLatin1Char('>');
}

void writeLeaf(const GumboNode *node, bool rawTextParent, QString &out)
{
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
        out += rawTextParent ? QString::fromUtf8(node->v.text.text) : escapeText(QString::fromUtf8(node->v.text.text));
        return;
    case GUMBO_NODE_CDATA:
        out += QLatin1String("<![CDATA[") + QString::fromUtf8(node->v.text.text) + QLatin1String("]]>");
        return;
    case GUMBO_NODE_COMMENT:
        out += QLatin1String("<!--") + QString::fromUtf8(node->v.text.text) + QLatin1String("-->");
        return;
    default:
        return;
    }
}

bool isElement(const GumboNode *node)
{
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// HTML serialisation of an element and its subtree (the fragment serialisation algorithm
// of the HTML standard), with `rootAttributes` in place of the element's own. Works with
// an explicit stack, so that no nesting depth of a drawing can exhaust the thread's stack.
void serialize(const GumboNode *root, const Attributes &rootAttributes, QString &out)
{
    struct Frame
    {
        const GumboNode *node;
        unsigned next;
        QString name;
        bool rawText;
    };
    std::vector<Frame> stack;
    auto open = [&](const GumboNode *node, const Attributes *attributes) {
        const GumboElement &element = node->v.element;
        const QString name = tagName(element);
        writeStartTag(name, element, attributes, out);
        const bool html = element.tag_namespace == GUMBO_NAMESPACE_HTML;
        if (html && isVoidHtmlElement(element.tag))
            return;
        stack.push_back({node, 0, name, html && isRawTextHtmlElement(element.tag)});
    };

    open(root, &rootAttributes);
    while (!stack.empty()) {
        const GumboNode *node = stack.back().node;
        const GumboVector &children = node->v.element.children;
        if (stack.back().next >= children.length) {
            out += QLatin1String("</") + stack.back().name + QLatin1Char('>');
            stack.pop_back();
            continue;
        }
        const bool rawText = stack.back().rawText;
        const auto *child = static_cast<const GumboNode *>(children.data[stack.back().next++]);
        if (isElement(child))
            open(child, nullptr);
        else
            writeLeaf(child, rawText, out);
    }
}

// The first svg element in document order (depth first, without recursion).
const GumboNode *firstSvg(const GumboNode *root)
{
    std::vector<const GumboNode *> pending{root};
    while (!pending.empty()) {
        const GumboNode *node = pending.back();
        pending.pop_back();
        if (!isElement(node))
            continue;
        const GumboElement &element = node->v.element;
        if (element.tag == GUMBO_TAG_SVG)
            return node;
        for (unsigned i = element.children.length; i > 0; --i)
            pending.push_back(static_cast<const GumboNode *>(element.children.data[i - 1]));
    }
    return nullptr;
}

// The drawing's attributes with "preserveAspectRatio" removed and "width" and
// "height" set to "100%" (in place when present, else appended).
Attributes adjustedAttributes(const GumboElement &svg)
{
    Attributes attributes;
    for (unsigned i = 0; i < svg.attributes.length; ++i) {
        const auto *attribute = static_cast<const GumboAttribute *>(svg.attributes.data[i]);
        const QString name = attributeName(*attribute);
        if (name == QLatin1String("preserveAspectRatio"))
            continue;
        attributes.append({name, QString::fromUtf8(attribute->value)});
    }
    for (const QString name : {QStringLiteral("width"), QStringLiteral("height")}) {
        auto it = std::find_if(attributes.begin(), attributes.end(), [&](const auto &a) { return a.first == name; });
        if (it != attributes.end())
            it->second = QStringLiteral("100%");
        else
            attributes.append({name, QStringLiteral("100%")});
    }
    return attributes;
}

// Keeps every block gumbo asks for and frees them all at once: gumbo frees its tree
// recursively, which a deeply nested drawing would turn into a stack overflow.
class ParseArena
{
public:
    ParseArena() = default;
    ParseArena(const ParseArena &) = delete;
    ParseArena &operator=(const ParseArena &) = delete;
    ~ParseArena()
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
                static_cast<ParseArena *>(arena)->m_blocks.push_back(block);
            return block;
        };
        options.deallocator = [](void *, void *) {};
        options.userdata = this;
        // Parse errors are not read; recording them costs memory by the square of the depth.
        options.max_errors = 0;
        return options;
    }

private:
    std::vector<void *> m_blocks;
};

} // namespace

std::optional<QString> svgDocument(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    ParseArena arena;
    const GumboOptions options = arena.options();
    GumboOutput *output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    if (!output || !output->root)
        return std::nullopt;

    QString page = QStringLiteral("<!DOCTYPE html>\n<html><body><style>");
    page += QLatin1String(svgPageStyle);
    page += QLatin1String("</style>");
    if (const GumboNode *svg = firstSvg(output->root)) {
        serialize(svg, adjustedAttributes(svg->v.element), page);
    }
    page += QLatin1String("</body></html>");
    return page;
}

std::optional<QString> svgDocumentFromData(const QByteArray &data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return svgDocument(text);
}

} // namespace CoreAsset
