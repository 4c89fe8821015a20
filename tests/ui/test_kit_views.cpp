// Design kit: the one-time code view and the further kit views (logo, loading animation,
// plural text, scale button style, switch, text with a fallback): their rules, and what
// each view draws in its states.
#include "ui/Color.h"
#include "ui/KitViews.h"
#include "ui/OneTimeCode.h"
#include "ui/QmlTypes.h"

#include "ViewsWindowSupport.h"
#include "shell/ShellWindowSupport.h"
#include "support/QuickItems.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QSGRendererInterface>
#include <gtest/gtest.h>

#include <cmath>

using UI::OneTimeCode;
using ViewsTest::Probe;

namespace {

const QColor black(Qt::black);
const QColor white(Qt::white);
const QColor red(Qt::red);

class KitViewsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        UI::Color::applyDarkPalette();
        UI::registerQmlTypes();
        UI::registerKitViewTypes();
    }

    ViewsTest::QmlWindow show(const QByteArray &body, int width, int height, const char *background = "black")
    {
        const QByteArray qml = "import QtQuick\nimport Quillon.UI\nimport \"qrc:/quillon/ui/qml\"\n"
                               "Window { width: " + QByteArray::number(width) + "; height: " + QByteArray::number(height)
            + "; color: \"" + background + "\"; visible: true\n" + body + "\n}\n";
        ViewsTest::QmlWindow window = ViewsTest::makeWindow(qml);
        EXPECT_TRUE(window.window) << window.errors.toStdString();
        return window;
    }

    QQuickItem *item(const ViewsTest::QmlWindow &window, const QString &name)
    {
        return window.window ? QuillonTest::itemNamed(window.window->contentItem(), name) : nullptr;
    }

    bool shows(const ViewsTest::QmlWindow &window, const QList<Probe> &probes, const QString &name)
    {
        QImage last;
        QString why;
        const bool ok = ViewsTest::waitForProbes(window.window, probes, 30000, &last, &why);
        ViewsTest::keepScreenshot(last, name);
        if (!ok)
            ADD_FAILURE() << name.toStdString() << ": " << why.toStdString();
        return ok;
    }
};

} // namespace

TEST(OneTimeCodeRules, KeepsTheFirstSixDigits)
{
    const struct {
        const char *typed;
        const char *kept;
    } cases[] = {
        {"", ""},
        {"12a4", "124"},
        {"1234567890", "123456"},           // pasted ten digits
        {"12-34-56", "123456"},             // a hyphen after every second digit
        {"1a2b3c4d5e6f7g", "123456"},       // seven digits, each followed by a letter
        {"abc", ""},
        {" 0 0 7 ", "007"},
        {"١٢٣４５６", ""},                   // only 0 to 9 count as digits
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(OneTimeCode::sanitized(QString::fromUtf8(c.typed)), QString::fromUtf8(c.kept));
    }
    EXPECT_EQ(OneTimeCode::limitText(QStringLiteral("abcdefgh"), 6), QStringLiteral("abcdef"));
    EXPECT_EQ(OneTimeCode::digitsOnly(QStringLiteral("9a8b7c6d5e4f3")), QStringLiteral("9876543"));

    const QString code = QStringLiteral("124");
    EXPECT_EQ(OneTimeCode::character(code, 0), QStringLiteral("1"));
    EXPECT_EQ(OneTimeCode::character(code, 2), QStringLiteral("4"));
    EXPECT_EQ(OneTimeCode::character(code, 3), QString());
    EXPECT_EQ(OneTimeCode::barOpacity(code, 2), 0.0);
    EXPECT_EQ(OneTimeCode::barOpacity(code, 3), 1.0);
}

TEST(KitTexts, PluralTextAndFallbackText)
{
    const struct {
        std::optional<QString> action;
        qint64 count;
        const char *expected;
    } cases[] = {
        {QStringLiteral("Showing"), 1, "Showing 1 work"},
        {QStringLiteral("Showing"), 0, "Showing 0 works"},
        {QStringLiteral("Showing"), 2, "Showing 2 works"},
        {QStringLiteral("Showing"), -1, "Showing -1 works"},
        {std::nullopt, 1, "1 work"},
        {std::nullopt, 12345, "12345 works"},
        {QStringLiteral("Add %2"), 1, "Add %2 1 work"}, // outside text is never a pattern
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(UI::pluralText(c.action, c.count, QStringLiteral("work"), QStringLiteral("works")), QString::fromUtf8(c.expected));
    }

    EXPECT_EQ(UI::textOrFallback(std::nullopt, QStringLiteral("Untitled")), QStringLiteral("Untitled"));
    EXPECT_EQ(UI::textOrFallback(QString(), QStringLiteral("Untitled")), QStringLiteral("Untitled"));
    EXPECT_EQ(UI::textOrFallback(QStringLiteral(" "), QStringLiteral("Untitled")), QStringLiteral(" "));
    EXPECT_EQ(UI::textOrFallback(QStringLiteral("Dawn"), QStringLiteral("Untitled")), QStringLiteral("Dawn"));

    UI::KitViews kit;
    EXPECT_EQ(kit.text(QVariant(), QStringLiteral("F")), QStringLiteral("F"));
    EXPECT_EQ(kit.text(QVariant::fromValue(nullptr), QStringLiteral("F")), QStringLiteral("F"));
    EXPECT_EQ(kit.text(QStringLiteral("<b>x</b>"), QStringLiteral("F")), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(kit.pluralText(QVariant(), 1, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("1 a"));
    EXPECT_EQ(kit.pluralText(QString(), 1, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral(" 1 a"));
}

TEST_F(KitViewsTest, OneTimeCodeViewShowsDigitsAndBars)
{
    auto window = show("OneTimeCodeView { id: view; objectName: \"view\"; x: 20; y: 20; width: 440; focusDelay: 20 }", 480, 160);
    ASSERT_TRUE(window.window);
    QQuickItem *view = item(window, QStringLiteral("view"));
    ASSERT_TRUE(view);

    // Where each box's bar would be: a few points in from the bar's left end.
    auto barPoint = [&](int index) {
        QQuickItem *bar = item(window, QStringLiteral("digitBar%1").arg(index));
        return bar ? bar->mapToScene(QPointF(4, 1)).toPoint() : QPoint(-1, -1);
    };
    auto expectBars = [&](const QString &code, const QString &name) {
        QList<Probe> probes;
        for (int i = 0; i < OneTimeCode::length; ++i)
            probes.append({barPoint(i), i < code.size() ? black : white});
        return shows(window, probes, name);
    };

    // Empty: six bars, no digit; the hidden field shows nothing.
    EXPECT_TRUE(expectBars(QString(), QStringLiteral("otc-empty")));
    QQuickItem *field = item(window, QStringLiteral("oneTimeCodeField"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->width(), 0);
    EXPECT_EQ(field->height(), 0);

    // The field takes the focus shortly after the view is shown; typing goes into it.
    ASSERT_TRUE(ShellWindowTest::waitForKeyboardFocus(window.window,
                                                      [&] { return view->property("fieldHasFocus").toBool(); }));
    ASSERT_TRUE(ShellWindowTest::typeText(field, QStringLiteral("12a4")));
    EXPECT_EQ(view->property("code").toString(), QStringLiteral("124"));
    EXPECT_TRUE(expectBars(QStringLiteral("124"), QStringLiteral("otc-124")));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(item(window, QStringLiteral("digitText%1").arg(i))->property("text").toString(),
                  QString(QStringLiteral("124").at(i)));
    // The digit itself is drawn: light pixels in the first box.
    QQuickItem *firstBox = item(window, QStringLiteral("digitBox0"));
    const QRect boxRect = firstBox->mapRectToScene(QRectF(0, 0, firstBox->width(), firstBox->height())).toRect();
    const QImage image = ViewsTest::grab(window.window).copy(boxRect);
    int light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            light += qGray(image.pixel(x, y)) > 160 ? 1 : 0;
    EXPECT_GT(light, 10);

    // A paste keeps the first six digits. The clipboard belongs to the X display, which the
    // other tests' windows share and fill too. The display takes a new owner only at a time no
    // older than its last change, and this program's idea of the display's time moves with
    // events of its own windows: while the clipboard is not this program's, the window's
    // title is changed (its event brings the current time) and the text offered again. The
    // key goes once the clipboard is this program's and the field has the keyboard focus.
    view->setProperty("code", QString());
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString ownerFormat = QStringLiteral("application/x-quillon-test-owner");
    const QByteArray owner = QByteArray::number(QCoreApplication::applicationPid());
    int offers = 0;
    const auto offered = [&] {
        const QMimeData *held = clipboard->mimeData();
        if (held && held->data(ownerFormat) == owner)
            return true;
        window.window->setTitle(QStringLiteral("paste %1").arg(++offers));
        auto *data = new QMimeData;
        data->setText(QStringLiteral("12-34-56-78"));
        data->setData(ownerFormat, owner);
        clipboard->setMimeData(data);
        return false;
    };
    const QKeyCombination paste = QKeySequence(QKeySequence::Paste)[0];
    ASSERT_TRUE(ShellWindowTest::pressKey(
        window.window, [&] { return offered() && field->hasActiveFocus(); }, paste.key(), paste.keyboardModifiers()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->property("code").toString() == QStringLiteral("123456"); }, 30000))
        << view->property("code").toString().toStdString();

    // Values handed in by the caller pass the same rules.
    for (const auto &[given, kept] : {std::pair{"1234567890", "123456"}, std::pair{"abc", ""}, std::pair{"9x9", "99"}}) {
        view->setProperty("code", QString::fromUtf8(given));
        EXPECT_EQ(view->property("code").toString(), QString::fromUtf8(kept)) << given;
    }
    view->setProperty("code", QStringLiteral("123456"));
    EXPECT_TRUE(expectBars(QStringLiteral("123456"), QStringLiteral("otc-full")));
}

TEST_F(KitViewsTest, LogoIsTheLargestSquareThatFits)
{
    auto window = show("SablewickLogo { anchors.fill: parent }", 300, 200, "red");
    ASSERT_TRUE(window.window);
    QQuickItem *square = item(window, QStringLiteral("logoSquare"));
    ASSERT_TRUE(square);
    EXPECT_EQ(square->mapRectToScene(QRectF(0, 0, square->width(), square->height())), QRectF(50, 0, 200, 200));
    EXPECT_TRUE(shows(window,
                      {{{150, 100}, white},      // the window in the middle
                       {{50 + 30, 170}, black},  // the leaf, towards the bottom-left corner
                       {{50 + 170, 30}, black},  // and towards the top-right corner
                       {{50 + 185, 185}, red},   // outside the leaf
                       {{20, 100}, red},         // outside the square
                       {{280, 100}, red}},
                      QStringLiteral("logo")));
}

TEST_F(KitViewsTest, LoadingAnimationTurnsItsGradientInsideTheSquare)
{
    // Standing still at its start angle: at 0 the light band runs from the bottom-left to
    // the top-right corner; at 90 it runs from the top-left to the bottom-right corner.
    auto still = show("GradientLoadingAnimation { anchors.fill: parent; period: 0 }", 300, 200, "red");
    ASSERT_TRUE(still.window);
    // Frosted panes multiply the gradient with its blur under a thin tint, which darkens the
    // dim corners far more than the darkening veils of the software scene graph do.
    QQuickItem *grid = item(still, QStringLiteral("loadingGrid"));
    ASSERT_TRUE(grid);
    const bool shaders = still.window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software;
    EXPECT_EQ(QTest::qWaitFor([&] { return grid->property("frosted").toBool(); }, shaders ? 30000 : 0), shaders);
    const QColor lit(225, 225, 225);
    const QColor dim = shaders ? QColor(24, 24, 24) : QColor(74, 74, 74);
    const QString path = shaders ? QStringLiteral("-shaders") : QStringLiteral("-software");
    EXPECT_TRUE(shows(still,
                      {{{50 + 195, 5}, lit}, {{50 + 5, 195}, lit}, {{50 + 5, 5}, dim}, {{50 + 195, 195}, dim},
                       {{20, 100}, red}, {{280, 100}, red}},
                      QStringLiteral("loading-0") + path));
    auto turned = show("GradientLoadingAnimation { anchors.fill: parent; period: 0; offset: 90 }", 300, 200, "red");
    ASSERT_TRUE(turned.window);
    QQuickItem *turnedGrid = item(turned, QStringLiteral("loadingGrid"));
    ASSERT_TRUE(turnedGrid);
    EXPECT_EQ(QTest::qWaitFor([&] { return turnedGrid->property("frosted").toBool(); }, shaders ? 30000 : 0), shaders);
    EXPECT_TRUE(shows(turned,
                      {{{50 + 5, 5}, lit}, {{50 + 195, 195}, lit}, {{50 + 195, 5}, dim}, {{50 + 5, 195}, dim},
                       {{20, 100}, red}, {{280, 100}, red}},
                      QStringLiteral("loading-90") + path));

    // Shown with its period, it turns from its start angle towards 360.
    auto running = show("GradientLoadingAnimation { anchors.fill: parent; offset: 90; period: 2000 }", 200, 200);
    ASSERT_TRUE(running.window);
    QQuickItem *gradient = item(running, QStringLiteral("loadingGradient"));
    ASSERT_TRUE(gradient);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gradient->rotation() > 100; }, 30000));
    EXPECT_GE(gradient->rotation(), 90);
    EXPECT_LE(gradient->rotation(), 360);
}

TEST_F(KitViewsTest, PluralTextShowsTheCountWithItsWord)
{
    auto window = show("PluralText { objectName: \"plural\"; action: \"Showing\"; count: 1; singularCounter: \"work\"; "
                       "pluralCounter: \"works\" }",
                       300, 80);
    ASSERT_TRUE(window.window);
    QQuickItem *text = item(window, QStringLiteral("plural"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Showing 1 work"));
    text->setProperty("count", 2);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Showing 2 works"));
    text->setProperty("action", QVariant());
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("2 works"));
    EXPECT_GT(text->implicitWidth(), 0);
}

TEST_F(KitViewsTest, ScaleButtonGrowsWhilePressed)
{
    auto window = show("ScaleButtonStyle { objectName: \"button\"; x: 100; y: 50; "
                       "contentItem: Rectangle { implicitWidth: 100; implicitHeight: 40; color: \"red\" } }",
                       300, 140);
    ASSERT_TRUE(window.window);
    QQuickItem *button = item(window, QStringLiteral("button"));
    ASSERT_TRUE(button);
    QQuickItem *label = button->property("contentItem").value<QQuickItem *>();
    ASSERT_TRUE(label);
    const QList<Probe> released = {{{150, 70}, red}, {{98, 70}, black}, {{201, 70}, black}, {{150, 49}, black}};
    const QList<Probe> pressed = {{{150, 70}, red}, {{98, 70}, red}, {{201, 70}, red}, {{150, 49}, red}};
    EXPECT_TRUE(shows(window, released, QStringLiteral("scale-released")));

    QTest::mousePress(window.window, Qt::LeftButton, Qt::NoModifier, QPoint(150, 70));
    EXPECT_DOUBLE_EQ(label->scale(), 1.05);
    EXPECT_TRUE(shows(window, pressed, QStringLiteral("scale-pressed")));
    QTest::mouseRelease(window.window, Qt::LeftButton, Qt::NoModifier, QPoint(150, 70));
    EXPECT_DOUBLE_EQ(label->scale(), 1.0);
    EXPECT_TRUE(shows(window, released, QStringLiteral("scale-back")));
}

TEST_F(KitViewsTest, ToggleFlipsOnTapAndMovesItsKnob)
{
    auto window = show("property string calls: \"\"\n"
                       "Toggle { objectName: \"toggle\"; x: 100; y: 50; animated: false; "
                       "onToggle: (isOn) => calls += (isOn ? \"on \" : \"off \") }",
                       240, 120);
    ASSERT_TRUE(window.window);
    QQuickItem *toggle = item(window, QStringLiteral("toggle"));
    ASSERT_TRUE(toggle);
    const QColor green(0x30, 0xd1, 0x58);
    // Off: white track, black knob 9 points left of the centre (120, 61).
    EXPECT_TRUE(shows(window, {{{111, 61}, black}, {{129, 61}, white}, {{138, 61}, white}}, QStringLiteral("toggle-off")));

    QTest::mouseClick(window.window, Qt::LeftButton, Qt::NoModifier, QPoint(120, 61));
    EXPECT_TRUE(toggle->property("isOn").toBool());
    EXPECT_EQ(window.root->property("calls").toString(), QStringLiteral("on "));
    EXPECT_TRUE(shows(window, {{{129, 61}, black}, {{111, 61}, green}, {{102, 61}, green}}, QStringLiteral("toggle-on")));

    QTest::mouseClick(window.window, Qt::LeftButton, Qt::NoModifier, QPoint(120, 61));
    EXPECT_FALSE(toggle->property("isOn").toBool());
    EXPECT_EQ(window.root->property("calls").toString(), QStringLiteral("on off "));

    // Set from outside: the switch follows without calling back.
    toggle->setProperty("isOn", true);
    EXPECT_TRUE(shows(window, {{{129, 61}, black}, {{111, 61}, green}}, QStringLiteral("toggle-outside")));
    EXPECT_EQ(window.root->property("calls").toString(), QStringLiteral("on off "));
}

TEST_F(KitViewsTest, BannerLiesOverTheBottomCentreOfItsContent)
{
    auto window = show("Banner { x: 20; y: 10; width: 200; height: 100\n"
                       "  banner: Component { Rectangle { width: 60; height: 20; color: \"blue\" } }\n"
                       "  Rectangle { anchors.fill: parent; color: \"red\" } }",
                       240, 130);
    ASSERT_TRUE(window.window);
    const QColor blue(Qt::blue);
    // The banner spans x 90..150 and y 90..110 of the window; the content shows elsewhere.
    EXPECT_TRUE(shows(window,
                      {{{120, 100}, blue}, {{92, 108}, blue}, {{148, 92}, blue},
                       {{120, 86}, red}, {{86, 100}, red}, {{154, 100}, red}, {{25, 105}, red}, {{215, 15}, red},
                       {{120, 114}, black}, {{10, 60}, black}},
                      QStringLiteral("banner")));

    // Without a banner the content is all there is.
    auto plain = show("Banner { x: 20; y: 10; width: 200; height: 100\n"
                      "  Rectangle { anchors.fill: parent; color: \"red\" } }",
                      240, 130);
    ASSERT_TRUE(plain.window);
    EXPECT_TRUE(shows(plain, {{{120, 100}, red}, {{120, 60}, red}, {{120, 114}, black}}, QStringLiteral("banner-none")));
}

TEST_F(KitViewsTest, EmptyButtonShowsItsLabelAloneInEveryState)
{
    auto window = show("property int clicks: 0\n"
                       "EmptyButton { objectName: \"button\"; x: 100; y: 50; onClicked: clicks += 1\n"
                       "  contentItem: Rectangle { implicitWidth: 100; implicitHeight: 40; color: \"red\" } }",
                       300, 140);
    ASSERT_TRUE(window.window);
    // The label and nothing around it: no bezel, no focus ring, no shadow.
    const QList<Probe> label = {{{150, 70}, red, 8},  {{101, 51}, red, 8},  {{198, 88}, red, 8},
                                {{98, 70}, black, 8}, {{202, 70}, black, 8}, {{150, 47}, black, 8},
                                {{150, 93}, black, 8}};
    EXPECT_TRUE(shows(window, label, QStringLiteral("empty-button")));
    const QRect around(90, 40, 120, 60);
    const QImage released = ViewsTest::grab(window.window).copy(around);

    // Pressed and hovered it looks the same, pixel for pixel.
    QTest::mouseMove(window.window, QPoint(150, 70));
    QTest::mousePress(window.window, Qt::LeftButton, Qt::NoModifier, QPoint(150, 70));
    QQuickItem *button = item(window, QStringLiteral("button"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->property("pressed").toBool());
    EXPECT_TRUE(shows(window, label, QStringLiteral("empty-button-pressed")));
    EXPECT_EQ(ViewsTest::grab(window.window).copy(around), released);
    QTest::mouseRelease(window.window, Qt::LeftButton, Qt::NoModifier, QPoint(150, 70));
    EXPECT_EQ(window.root->property("clicks").toInt(), 1);
    EXPECT_EQ(ViewsTest::grab(window.window).copy(around), released);
}

TEST_F(KitViewsTest, DarkPaletteTextIsReadable)
{
    // A kit text on the window's own background, as the shell draws them.
    auto window = show("Rectangle { anchors.fill: parent; color: palette.window }\n"
                       "KitText { objectName: \"text\"; x: 20; y: 20; text: \"Gallery\"; font.pixelSize: 48; font.bold: true }",
                       320, 100, "transparent");
    ASSERT_TRUE(window.window);
    QQuickItem *text = item(window, QStringLiteral("text"));
    ASSERT_TRUE(text);
    const QRect box = text->mapRectToScene(QRectF(0, 0, text->width(), text->height())).toAlignedRect();

    // Relative luminance and contrast ratio as the web accessibility guidelines define them.
    auto luminance = [](QRgb rgb) {
        auto linear = [](int channel) {
            const double c = channel / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
    };
    double ratio = 0;
    double background = 0;
    double brightest = 0;
    QImage image;
    const bool readable = ViewsTest::waitForScreen(
        window.window,
        [&](const QImage &shot) {
            background = luminance(shot.pixel(5, 5));
            brightest = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    brightest = std::max(brightest, luminance(shot.pixel(x, y)));
            ratio = (brightest + 0.05) / (background + 0.05);
            return ratio >= 4.5 ? QString() : QStringLiteral("low contrast");
        },
        5000, &image);
    ViewsTest::keepScreenshot(image, QStringLiteral("dark-palette-text"));
    EXPECT_TRUE(readable) << "contrast " << ratio << ": text luminance " << brightest << " on background " << background;
    EXPECT_LT(background, brightest) << "light text on a dark ground";
}
