// Design kit: colours from hexadecimal text, the font families and their registration.
#include "ui/Color.h"
#include "ui/Font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <gtest/gtest.h>

using UI::Color;
using UI::Font;

namespace {

struct HexCase {
    const char *text;
    int red, green, blue, alpha;
};

} // namespace

TEST(Color, FromHexFollowsTheDigitCountRules)
{
    const HexCase cases[] = {
        {"#000000", 0, 0, 0, 255},
        {"000000", 0, 0, 0, 255},
        {" #FFFFFF\n", 255, 255, 255, 255},
        {"FF000080", 255, 0, 0, 128},
        {"#FFF", 255, 255, 255, 255},        // becomes FFFF: grey FF at opacity FF
        {"#123", 0x12, 0x12, 0x12, 0x33},    // becomes 1233, not the doubled shorthand
        {"abcdef1", 0xAB, 0xCD, 0xEF, 0x11}, // seven characters: the last one repeats
        {"abcdef123", 0xAB, 0xCD, 0xEF, 0x12},
        {"12zz56", 0, 0, 0x12, 255},         // the scan stops at the first non-digit
        {"zzzzzzzz", 0, 0, 0, 0},
        {"zz", 0, 0, 0, 255},
        {"", 255, 255, 255, 255},
        {"#", 255, 255, 255, 255},
        {"   ", 255, 255, 255, 255},
        {"0x1234", 0, 0x12, 0x34, 255},      // the scanner passes over the prefix
        {"##1234", 0, 0, 0, 255},            // one "#" is removed; "#12344" scans no digit
        {"80", 0x80, 0x80, 0x80, 255},
        {"8040", 0x80, 0x80, 0x80, 0x40},
    };
    for (const HexCase &c : cases) {
        SCOPED_TRACE(c.text);
        const QColor color = Color::fromHex(QString::fromUtf8(c.text));
        EXPECT_EQ(color.red(), c.red);
        EXPECT_EQ(color.green(), c.green);
        EXPECT_EQ(color.blue(), c.blue);
        EXPECT_EQ(color.alpha(), c.alpha);
        EXPECT_EQ(color.spec(), QColor::Rgb);
    }
}

TEST(Color, CountsCharactersAsReadersSeeThem)
{
    // "e" + combining acute is one character: six in all, so red-green-blue; the scan
    // reads 0x12345E and stops at the accent. (Counted in code units it would be eight.)
    const QColor color = Color::fromHex(QStringLiteral("12345e\u0301"));
    EXPECT_EQ(color.red(), 0x12);
    EXPECT_EQ(color.green(), 0x34);
    EXPECT_EQ(color.blue(), 0x5E);
    EXPECT_EQ(color.alpha(), 255);
}

TEST(Font, FamiliesAndTextStyleSizes)
{
    EXPECT_EQ(Font::fontName(Font::Family::grotesk), QStringLiteral("Inter"));
    EXPECT_EQ(Font::fontName(Font::Family::dyer), QStringLiteral("Goudy Bookletter 1911"));
    EXPECT_EQ(Font::fontName(Font::Family::menlo), QStringLiteral("Menlo"));

    EXPECT_EQ(Font::baseSize(Font::TextStyle::largeTitle), 26);
    EXPECT_EQ(Font::baseSize(Font::TextStyle::title), 22);
    EXPECT_EQ(Font::baseSize(Font::TextStyle::title3), 15);
    EXPECT_EQ(Font::baseSize(Font::TextStyle::body), 13);
    EXPECT_EQ(Font::baseSize(Font::TextStyle::caption), 10);
    // A style the table does not know takes the body size.
    EXPECT_EQ(Font::baseSize(static_cast<Font::TextStyle>(99)), 13);
}

TEST(Font, FirstUseRegistersTheKitFilesOnceInOrder)
{
    EXPECT_FALSE(Font::isRegistered());
    const QFont title = Font::font(Font::Family::grotesk, Font::TextStyle::title3);
    EXPECT_TRUE(Font::isRegistered());
    const QStringList expected{QStringLiteral("Inter-Bold.otf"), QStringLiteral("Inter-Medium.otf"),
                               QStringLiteral("Inter-Regular.otf"), QStringLiteral("Inter-Italic.otf"),
                               QStringLiteral("GoudyBookletter1911.otf")};
    EXPECT_EQ(Font::registeredFiles(), expected);

    Font::font(Font::Family::dyer, Font::TextStyle::body);
    EXPECT_EQ(Font::registeredFiles(), expected); // nothing registered twice

    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains(QStringLiteral("Inter")));
    EXPECT_TRUE(families.contains(QStringLiteral("Goudy Bookletter 1911")));

    // The font resolves to the shipped face, at the title-3 size under the user's scale.
    EXPECT_EQ(QFontInfo(title).family(), QStringLiteral("Inter"));
    EXPECT_EQ(title.pixelSize(), qRound(15 * Font::userScale()));
}

TEST(Font, FollowsTheUsersTextSize)
{
    const QFont before = QGuiApplication::font();
    QFont larger = before;
    larger.setPixelSize(26); // twice the default body size
    QGuiApplication::setFont(larger);
    EXPECT_DOUBLE_EQ(Font::userScale(), 2.0);
    EXPECT_EQ(Font::font(Font::Family::grotesk, Font::TextStyle::largeTitle).pixelSize(), 52);
    QGuiApplication::setFont(before);
}
