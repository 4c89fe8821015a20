// The switch's knob: how it moves between its two ends, sampled at known instants of an
// animation clock that the test steps itself. The clock must be installed before the first
// window of the process (the scene graph installs its own otherwise), so this file holds
// nothing else.
#include "ui/Color.h"
#include "ui/KitViews.h"
#include "ui/QmlTypes.h"

#include "ViewsWindowSupport.h"
#include "support/QuickItems.h"

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QQuickItem>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Animation time that moves only when the test says so, 16 ms at a time, so a motion can
// be sampled at known instants however busy the machine is.
class SteppedAnimationDriver : public QAnimationDriver
{
public:
    void step()
    {
        // Animations started by an event begin on the next turn of the event loop.
        QCoreApplication::processEvents();
        m_elapsed += 16;
        advance();
    }
    qint64 elapsed() const override { return m_elapsed; }

private:
    qint64 m_elapsed = 0;
};

SteppedAnimationDriver *driver = nullptr;

class ToggleSpringTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        driver = new SteppedAnimationDriver;
        driver->install();
        UI::Color::applyDarkPalette();
        UI::registerQmlTypes();
        UI::registerKitViewTypes();
    }
};

} // namespace

TEST_F(ToggleSpringTest, KnobMovesWithACriticallyDampedSpring)
{
    const QByteArray qml = "import QtQuick\nimport \"qrc:/quillon/ui/qml\"\n"
                           "Window { width: 240; height: 120; color: \"black\"; visible: true\n"
                           "Toggle { objectName: \"toggle\"; x: 100; y: 50 } }\n";
    ViewsTest::QmlWindow window = ViewsTest::makeWindow(qml);
    ASSERT_TRUE(window.window) << window.errors.toStdString();
    QQuickItem *toggle = QuillonTest::itemNamed(window.window->contentItem(), QStringLiteral("toggle"));
    QQuickItem *knob = QuillonTest::itemNamed(window.window->contentItem(), QStringLiteral("toggleKnob"));
    ASSERT_TRUE(toggle && knob);

    // Off to on (9 points left of the centre to 9 points right), then back.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "to on" : "to off");
        const double start = knob->x();
        const double distance = on ? 18 : -18;
        const double end = start + distance;
        QTest::mouseClick(window.window, Qt::LeftButton, Qt::NoModifier, QPoint(120, 61));
        ASSERT_EQ(toggle->property("isOn").toBool(), on);

        // A spring of response 0.5 s and damping fraction 1, starting at rest: the part of
        // the distance still to go after t seconds is (1 + w t) * exp(-w t), w = 2 pi / 0.5.
        const double w = 2 * M_PI / 0.5;
        QList<double> path;
        for (int i = 1; i <= 150 && (path.isEmpty() || path.last() != end); ++i) {
            driver->step();
            path.append(knob->x());
            const double t = i * 0.016;
            EXPECT_NEAR(knob->x(), end - distance * (1 + w * t) * std::exp(-w * t), 2.0) << "at " << t << " s";
        }

        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(path.last(), end) << "the knob did not come to rest at its end";
        // Many small steps, each one towards the end, never past it.
        EXPECT_GE(path.size(), 20);
        double before = start;
        for (int i = 0; i < path.size(); ++i) {
            const double moved = (path[i] - before) / distance;
            EXPECT_GE(moved, 0) << "moved back at step " << i;
            EXPECT_LT(moved, 0.5) << "jumped at step " << i;
            EXPECT_LE((path[i] - start) / distance, 1.0) << "passed the end at step " << i;
            before = path[i];
        }
    }
}
