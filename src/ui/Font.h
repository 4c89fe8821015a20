#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

namespace UI {

// The design kit's typography: six families, the kit's own typeface files, and the
// size that the user's text size gives each text style.
class Font
{
public:
    enum class Family { baskerville, didot, dyer, grotesk, menlo, bodoni72 };
    enum class TextStyle { largeTitle, title, title2, title3, headline, subheadline, body, callout, footnote, caption, caption2 };

    // The typeface name handed to the font database for a family.
    static QString fontName(Family family);

    // Registers the kit's typeface files once per process, in a fixed order. A missing
    // or unreadable file is a fault of the application package and ends the process.
    static void registerCustomFonts();
    // Registers one file of the kit's font folder.
    static void registerFont(const QString &folder, const QString &name, const QString &extension);
    // The kit's font folder, found on first use; ends the process when there is none.
    static QString fontFolder();

    static bool isRegistered();
    // The files registered so far, as "name.extension", in registration order.
    static QStringList registeredFiles();

    // The size of a text style at the default text size (in device-independent pixels);
    // styles that the table does not know take the body size.
    static qreal baseSize(TextStyle style);
    // The factor of the user's preferred text size (the application font) over the default.
    static qreal userScale();
    static qreal preferredSize(TextStyle style) { return baseSize(style) * userScale(); }

    // The font of a family at the preferred size of a text style. Registers the kit's files first.
    static QFont font(Family family, TextStyle style);
    // The sized form: the given size, scaled with the user's text size like the text style.
    static QFont font(Family family, qreal size, TextStyle relativeTo);

    // Factories by family name alone; they do not register the kit's files.
    static QFont custom(Family family, qreal size);
    static QFont custom(Family family, qreal size, TextStyle relativeTo);
    static QFont customFixedSize(Family family, qreal fixedSize);
};

// The typography as seen from QML (singleton "UIFont" of the module "Quillon.UI", one per
// QML engine).
// `scale` changes when the user's text size changes, so bindings that read it follow.
class FontKit : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qreal scale READ scale NOTIFY scaleChanged)
public:
    enum Family { Baskerville, Didot, Dyer, Grotesk, Menlo, Bodoni72 };
    Q_ENUM(Family)
    enum TextStyle { LargeTitle, Title, Title2, Title3, Headline, Subheadline, Body, Callout, Footnote, Caption, Caption2 };
    Q_ENUM(TextStyle)

    explicit FontKit(QObject *parent = nullptr);

    qreal scale() const;
    Q_INVOKABLE QString familyName(int family) const;
    Q_INVOKABLE qreal baseSize(int textStyle) const;
    Q_INVOKABLE QFont font(int family, int textStyle) const;

Q_SIGNALS:
    void scaleChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    qreal m_scale = 1.0;
};

} // namespace UI
