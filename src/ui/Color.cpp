/*
 * Turns hexadecimal colour text into a QColor and supplies the application's dark palette. fromHex
 * trims the text and one leading "#", splits it into graphemes, evens out and caps their count,
 * then scans the joined text as one hexadecimal number and picks bytes from it according to that
 * count. darkPalette builds the palette fresh on each call. One applyDarkPalette sets it for the
 * whole application; the other copies its Active colours onto a Qt Quick window's palette object,
 * matching by role name.
 */
#include "ui/Color.h"

#include <QGuiApplication>
#include <QMetaEnum>
#include <QQuickWindow>
#include <QTextBoundaryFinder>

#include <cctype>
#include <limits>

namespace UI {
namespace {

// The text split into characters as a reader sees them (grapheme clusters).
QStringList graphemes(const QString &text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Each boundary after a non-empty stretch closes one grapheme, and start moves to that
    // boundary, so the pieces join back into the whole text.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Reads a hexadecimal number the way a text scanner does: leading white space skipped,
// an optional 0x or 0X prefix, digits up to the first other character; 0 when none.
quint64 scanHex(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    // The prefix counts only when a hexadecimal digit follows it, so "0x" alone or "0xg" reads as
    // the single digit 0 and the scan stops there.
    const bool prefixed = i + 2 < text.size() && text.at(i) == u'0'
        && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X') && hexDigit(text.at(i + 2)) >= 0;
    if (prefixed)
        i += 2;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text.at(i));
        if (digit < 0)
            break;
        // Above the maximum shifted right by four, the next shift would lose top bits, so the scan
        // saturates at the largest quint64 instead.
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            return std::numeric_limits<quint64>::max();
        value = (value << 4) | quint64(digit);
    }
    return value;
}

int byteAt(quint64 value, int shift)
{
    return int((value >> shift) & 0xFF);
}

} // namespace

QColor Color::fromHex(const QString &input)
{
    QString text = input.trimmed();
    if (text.startsWith(u'#'))
        text.remove(0, 1);

    QStringList characters = graphemes(text);
    // An odd count repeats the last grapheme: "#1234567" becomes "12345677", eight characters,
    // read as red 0x12, green 0x34, blue 0x56 and opacity 0x77.
    if (characters.size() % 2 == 1)
        characters.append(characters.constLast());
    // After the padding only even counts reach this point, so ten or more are cut to the first
    // eight; the switch uses the count left after this cut.
    if (characters.size() >= 9)
        characters = characters.mid(0, 8);
    const qsizetype count = characters.size();
    // The count is of graphemes, not of digits: "0x12" counts four but scans to 0x12, which gives
    // grey 0 with opacity 0x12.
    const quint64 v = scanHex(characters.join(QString()));

    switch (count) {
    case 2:
        return QColor(byteAt(v, 0), byteAt(v, 0), byteAt(v, 0), 255);
    case 4:
        return QColor(byteAt(v, 8), byteAt(v, 8), byteAt(v, 8), byteAt(v, 0));
    case 6:
        return QColor(byteAt(v, 16), byteAt(v, 8), byteAt(v, 0), 255);
    case 8:
        return QColor(byteAt(v, 24), byteAt(v, 16), byteAt(v, 8), byteAt(v, 0));
    // After the padding and the cut only a count of 0 can reach this case.
    default:
        return QColor(255, 255, 255, 255);
    }
}

QPalette Color::darkPalette()
{
    const QColor white(255, 255, 255);
    const QColor grey(142, 142, 147);
    const QColor accent(10, 132, 255);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0, 0, 0));
    palette.setColor(QPalette::WindowText, white);
    palette.setColor(QPalette::Base, QColor(28, 28, 30));
    palette.setColor(QPalette::AlternateBase, QColor(44, 44, 46));
    palette.setColor(QPalette::Text, white);
    palette.setColor(QPalette::PlaceholderText, grey);
    palette.setColor(QPalette::Button, QColor(58, 58, 60));
    palette.setColor(QPalette::ButtonText, white);
    palette.setColor(QPalette::BrightText, white);
    palette.setColor(QPalette::Light, QColor(99, 99, 102));
    palette.setColor(QPalette::Midlight, QColor(72, 72, 74));
    palette.setColor(QPalette::Mid, QColor(58, 58, 60));
    palette.setColor(QPalette::Dark, QColor(28, 28, 30));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, white);
    palette.setColor(QPalette::Link, QColor(100, 170, 255));
    palette.setColor(QPalette::LinkVisited, QColor(190, 140, 255));
    palette.setColor(QPalette::ToolTipBase, QColor(44, 44, 46));
    palette.setColor(QPalette::ToolTipText, white);
    // Only these three roles change for the Disabled group; every other role keeps the colour it
    // was given for all groups.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, grey);
    return palette;
}

void Color::applyDarkPalette()
{
    QGuiApplication::setPalette(darkPalette());
}

void Color::applyDarkPalette(QQuickWindow *window)
{
    if (!window)
        return;
    // The window's palette object names its colours after the roles ("windowText").
    auto *quickPalette = window->property("palette").value<QObject *>();
    if (!quickPalette)
        return;
    const QPalette palette = darkPalette();
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    for (int i = 0; i < roles.keyCount(); ++i) {
        const auto role = QPalette::ColorRole(roles.value(i));
        // NColorRoles and NoRole are enumerators but not colours, so the palette has nothing to
        // give for them.
        if (role >= QPalette::NColorRoles || role == QPalette::NoRole)
            continue;
        QByteArray name = roles.key(i);
        // Only the first letter is lowered, to match the property names; a role with no such
        // property is skipped.
        name[0] = char(std::tolower(static_cast<unsigned char>(name[0])));
        if (quickPalette->metaObject()->indexOfProperty(name.constData()) >= 0)
            quickPalette->setProperty(name.constData(), palette.color(QPalette::Active, role));
    }
}

} // namespace UI
