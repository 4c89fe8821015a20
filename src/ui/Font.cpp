/*
 * Loads the design kit's typeface files into the application font database and builds sized QFonts
 * for families and text styles. A process-wide registry behind a recursive mutex records whether
 * the files are loaded and which ones. registerCustomFonts holds that lock while each registerFont
 * call takes it again. Sizes are a table's base sizes times userScale, which is the application
 * font's pixel size over the body size. FontKit passes that scale on to QML and renews it when the
 * application font changes.
 */
#include "ui/Font.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QRecursiveMutex>
#include <QMutexLocker>

namespace UI {
namespace {

struct KitFile {
    const char *name;
    const char *extension;
};

// Registration order: the grotesk faces (bold first), then the decorative face.
constexpr KitFile kKitFiles[] = {
    {"Inter-Bold", "otf"},
    {"Inter-Medium", "otf"},
    {"Inter-Regular", "otf"},
    {"Inter-Italic", "otf"},
    {"GoudyBookletter1911", "otf"},
};

// AppKit's preferred sizes at the default text size, in points (one device-independent pixel each).
constexpr qreal kBodySize = 13;

struct Registry {
    // Recursive because registerCustomFonts keeps it locked while each registerFont call locks it
    // again.
    QRecursiveMutex mutex;
    bool registered = false;
    QStringList files;
};

Registry &registry()
{
    static Registry r;
    return r;
}

QFont familyFont(Font::Family family)
{
    QFont font(Font::fontName(family));
    switch (family) {
    case Font::Family::baskerville:
    case Font::Family::didot:
    case Font::Family::bodoni72:
    case Font::Family::dyer:
        // The style hint lets font matching pick a serif, monospace or sans face when the named
        // family is not installed.
        font.setStyleHint(QFont::Serif);
        break;
    case Font::Family::menlo:
        font.setStyleHint(QFont::Monospace);
        break;
    case Font::Family::grotesk:
        font.setStyleHint(QFont::SansSerif);
        break;
    }
    return font;
}

} // namespace

QString Font::fontName(Family family)
{
    switch (family) {
    case Family::baskerville: return QStringLiteral("Baskerville");
    case Family::didot: return QStringLiteral("Didot");
    case Family::dyer: return QStringLiteral("Goudy Bookletter 1911");
    case Family::grotesk: return QStringLiteral("Inter");
    case Family::menlo: return QStringLiteral("Menlo");
    case Family::bodoni72: return QStringLiteral("BodoniSvtyTwoITCTT-Book");
    }
    return QStringLiteral("Inter");
}

QString Font::fontFolder()
{
    // The lambda runs once per process. The first folder that exists wins: the compiled-in
    // resource comes first, and the two places beside the executable are tried only once an
    // application object can give its directory.
    static const QString folder = [] {
        QStringList candidates{QStringLiteral(":/quillon/ui/resources/fonts")};
        if (QCoreApplication::instance()) {
            const QString appDir = QCoreApplication::applicationDirPath();
            candidates << appDir + QStringLiteral("/../share/quillon/fonts") << appDir + QStringLiteral("/fonts");
        }
        for (const QString &candidate : candidates) {
            if (QDir(candidate).exists())
                return candidate;
        }
        qFatal("unable to find bundle named UI_UI");
        return QString();
    }();
    return folder;
}

void Font::registerFont(const QString &folder, const QString &name, const QString &extension)
{
    const QString path = folder + QLatin1Char('/') + name + QLatin1Char('.') + extension;
    QFile file(path);
    // Both an unreadable file and data the font database rejects leave id at -1.
    const int id = file.open(QIODevice::ReadOnly) ? QFontDatabase::addApplicationFontFromData(file.readAll()) : -1;
    if (id < 0) {
        const QByteArray message = QStringLiteral("Couldn't create font from filename: %1 with extension %2")
                                       .arg(name, extension)
                                       .toUtf8();
        qFatal("%s", message.constData());
    }
    QMutexLocker lock(&registry().mutex);
    // A name is recorded only after a successful load, so registeredFiles lists only what is in
    // the database.
    registry().files.append(name + QLatin1Char('.') + extension);
}

void Font::registerCustomFonts()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // Because the flag is tested under the lock, concurrent first calls still register the files
    // only once.
    if (r.registered)
        return;
    const QString folder = fontFolder();
    for (const KitFile &file : kKitFiles)
        registerFont(folder, QString::fromLatin1(file.name), QString::fromLatin1(file.extension));
    r.registered = true;
}

bool Font::isRegistered()
{
    QMutexLocker lock(&registry().mutex);
    return registry().registered;
}

QStringList Font::registeredFiles()
{
    QMutexLocker lock(&registry().mutex);
    return registry().files;
}

qreal Font::baseSize(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle: return 26;
    case TextStyle::title: return 22;
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline: return 13;
    case TextStyle::subheadline: return 11;
    case TextStyle::body: return kBodySize;
    case TextStyle::callout: return 12;
    case TextStyle::footnote: return 10;
    case TextStyle::caption: return 10;
    case TextStyle::caption2: return 10;
    }
    return kBodySize;
}

qreal Font::userScale()
{
    // Without a GUI application there is no application font to measure, so sizes stay at their
    // base values.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 1.0;
    const QFontInfo info(QGuiApplication::font());
    const int pixels = info.pixelSize();
    // For example, an application font of 16 pixels gives 16 / 13, about 1.23: body text is drawn
    // at 16 pixels and a 22-pixel title at 27.
    return pixels > 0 ? pixels / kBodySize : 1.0;
}

QFont Font::font(Family family, TextStyle style)
{
    registerCustomFonts();
    QFont result = familyFont(family);
    // The size is rounded to whole pixels and kept at 1 or more.
    result.setPixelSize(qMax(1, qRound(preferredSize(style))));
    return result;
}

QFont Font::font(Family family, qreal size, TextStyle relativeTo)
{
    Q_UNUSED(relativeTo);
    registerCustomFonts();
    QFont result = familyFont(family);
    result.setPixelSize(qMax(1, qRound(size * userScale())));
    return result;
}

QFont Font::custom(Family family, qreal size)
{
    return customFixedSize(family, size * userScale());
}

QFont Font::custom(Family family, qreal size, TextStyle relativeTo)
{
    Q_UNUSED(relativeTo);
    return custom(family, size);
}

QFont Font::customFixedSize(Family family, qreal fixedSize)
{
    QFont result = familyFont(family);
    result.setPixelSize(qMax(1, qRound(fixedSize)));
    return result;
}

FontKit::FontKit(QObject *parent)
    : QObject(parent)
    , m_scale(Font::userScale())
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

bool FontKit::eventFilter(QObject *watched, QEvent *event)
{
    // Only the application's own font change matters; returning false lets every event go on to
    // its target.
    if (event->type() == QEvent::ApplicationFontChange && watched == QCoreApplication::instance()) {
        const qreal scale = Font::userScale();
        // The signal fires only on a real change, so a new application font of the same size
        // re-evaluates no bindings.
        if (!qFuzzyCompare(scale, m_scale)) {
            m_scale = scale;
            Q_EMIT scaleChanged();
        }
    }
    return false;
}

qreal FontKit::scale() const
{
    return m_scale;
}

QString FontKit::familyName(int family) const
{
    Font::registerCustomFonts();
    // An out-of-range integer from QML, such as 9, becomes Grotesk.
    if (family < Baskerville || family > Bodoni72)
        family = Grotesk;
    return Font::fontName(static_cast<Font::Family>(family));
}

qreal FontKit::baseSize(int textStyle) const
{
    // No clamping here: an integer outside the styles matches no case and gets the body size.
    return Font::baseSize(static_cast<Font::TextStyle>(textStyle));
}

QFont FontKit::font(int family, int textStyle) const
{
    if (family < Baskerville || family > Bodoni72)
        family = Grotesk;
    return Font::font(static_cast<Font::Family>(family), static_cast<Font::TextStyle>(textStyle));
}

} // namespace UI
