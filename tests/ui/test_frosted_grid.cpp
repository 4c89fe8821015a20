// The frosted grid over a sharp backdrop of stripes, on the graphics path of the run: with
// shader effects the panes blur and darken what lies beneath them; on the software scene
// graph, where shader effects do not run, thin darkening veils with faint edges stand in.
#include "ui/Color.h"
#include "ui/KitViews.h"
#include "ui/QmlTypes.h"

#include "ViewsWindowSupport.h"
#include "support/QuickItems.h"

#include <QQuickItem>
#include <QSGRendererInterface>
#include <gtest/gtest.h>

namespace {

// Mean difference of horizontally neighbouring pixels and mean brightness of an area.
struct Texture {
    double neighbourDifference = 0;
    double brightness = 0;
};

Texture measure(const QImage &image, const QRect &area)
{
    double differences = 0;
    double brightness = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x < area.right(); ++x) {
            differences += std::abs(qGray(image.pixel(x + 1, y)) - qGray(image.pixel(x, y)));
            brightness += qGray(image.pixel(x, y));
            ++count;
        }
    }
    return {differences / count, brightness / count};
}

} // namespace

TEST(FrostedGrid, FrostsOrVeilsWhatLiesBeneath)
{
    UI::registerQmlTypes();
    UI::registerKitViewTypes();
    // White stripes two pixels wide, two pixels apart, on black; the grid of 10 by 10 over it.
    const QByteArray qml = "import QtQuick\nimport \"qrc:/quillon/ui/qml\"\n"
                           "Window { width: 240; height: 240; color: \"red\"; visible: true\n"
                           "  Item { id: stripes; x: 20; y: 20; width: 200; height: 200\n"
                           "    Rectangle { anchors.fill: parent; color: \"black\" }\n"
                           "    Repeater { model: 50; Rectangle { x: index * 4; width: 2; height: 200; color: \"white\" } } }\n"
                           "  FrostedGrid { objectName: \"grid\"; x: 20; y: 20; width: 200; height: 200; source: stripes }\n"
                           "}\n";
    ViewsTest::QmlWindow window = ViewsTest::makeWindow(qml);
    ASSERT_TRUE(window.window) << window.errors.toStdString();
    QQuickItem *grid = QuillonTest::itemNamed(window.window->contentItem(), QStringLiteral("grid"));
    ASSERT_TRUE(grid);
    const bool software = window.window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    if (qEnvironmentVariable("QT_QUICK_BACKEND") == QStringLiteral("software")) {
        ASSERT_TRUE(software) << "the run asked for the software scene graph";
    }
    const char *path = software ? "software" : "shaders";
    SCOPED_TRACE(path);

    // The sharp backdrop, with the grid hidden.
    grid->setVisible(false);
    QImage sharpImage;
    ASSERT_TRUE(ViewsTest::waitForScreen(
        window.window,
        [](const QImage &shot) {
            return qGray(shot.pixel(21, 100)) > 240 && qGray(shot.pixel(23, 100)) < 15
                ? QString() : QStringLiteral("the stripes are not drawn");
        },
        30000, &sharpImage)) << "the stripes are not drawn";
    const QRect area(30, 30, 180, 180);
    const Texture sharp = measure(sharpImage, area);

    grid->setVisible(true);
    QImage image;
    Texture seen;
    if (!software) {
        // The effect comes up, then the panes blur the stripes: neighbours differ far less
        // than in the sharp backdrop, and the multiplied panes darken it without hiding it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->property("frosted").toBool(); }, 30000))
            << "the shader effect did not come up";
        const bool blurred = ViewsTest::waitForScreen(
            window.window,
            [&](const QImage &shot) {
                seen = measure(shot, area);
                return seen.neighbourDifference < 0.6 * sharp.neighbourDifference ? QString()
                                                                                   : QStringLiteral("not blurred");
            },
            30000, &image);
        ViewsTest::keepScreenshot(image, QStringLiteral("frosted-grid-shaders"));
        EXPECT_TRUE(blurred) << "neighbours differ by " << seen.neighbourDifference << ", sharp " << sharp.neighbourDifference;
        EXPECT_LT(seen.brightness, 0.8 * sharp.brightness);
        EXPECT_GT(seen.brightness, 0.2 * sharp.brightness) << "the backdrop must show through";
        EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::red));
    } else {
        // No shader effect: each cell is a thin veil with a faint edge over the sharp stripes.
        EXPECT_FALSE(grid->property("frosted").toBool());
        const bool veiled = ViewsTest::waitForScreen(
            window.window,
            [](const QImage &shot) {
                // A white stripe inside a cell, a white stripe on a cell's edge, a black stripe.
                const int inside = qGray(shot.pixel(20 + 8, 20 + 10));
                const int edge = qGray(shot.pixel(20 + 40, 20 + 10));
                const int dark = qGray(shot.pixel(20 + 10, 20 + 10));
                return inside >= 215 && inside <= 245 && edge < inside - 4 && dark < 15 ? QString()
                                                                                       : QStringLiteral("not veiled");
            },
            30000, &image);
        ViewsTest::keepScreenshot(image, QStringLiteral("frosted-grid-software"));
        EXPECT_TRUE(veiled) << "inside " << qGray(image.pixel(28, 30)) << ", edge " << qGray(image.pixel(60, 30));
        seen = measure(image, area);
        EXPECT_GT(seen.neighbourDifference, 0.7 * sharp.neighbourDifference) << "the veils keep the stripes sharp";
        EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::red));
    }
}
