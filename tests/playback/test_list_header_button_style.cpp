// List header button style: plate colour, opacity and scale in each enabled and pressed
// state, and the padding around the symbol and label.
#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <gtest/gtest.h>
#include <memory>

TEST(ListHeaderButtonStyle, StatesPaddingAndPlate)
{
    // Builds the style from inline QML that imports the app's playback module. If creation fails,
    // the component's error string is printed with the failed assertion.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport \"qrc:/quillon/playback/qml\"\n"
                      "ListHeaderButtonStyle { systemName: \"list-add\"; text: \"Add\" }",
                      QUrl(QStringLiteral("qrc:/test/ListHeader.qml")));
    std::unique_ptr<QObject> button(component.create());
    ASSERT_TRUE(button) << component.errorString().toStdString();
    // The plate is found by its objectName.
    auto *plate = button->findChild<QQuickItem *>(QStringLiteral("plate"));
    ASSERT_NE(plate, nullptr);

    struct Case
    {
        bool enabled;
        bool down;
        QColor plate;
        double opacity;
        double scale;
    };
    // The table shows that the enabled flag alone sets the plate colour and opacity, and the down
    // flag alone sets the scale. For example, a disabled button has a half-alpha black plate and
    // 0.5 opacity whether it is pressed or not, and any pressed button scales to 0.99.
    const Case cases[] = {
        {true, false, QColor(Qt::white), 1.0, 1.0},
        {true, true, QColor::fromRgbF(0, 0, 0, 0.1f), 0.8, 0.99},
        {false, false, QColor::fromRgbF(0, 0, 0, 0.5f), 0.5, 1.0},
        {false, true, QColor::fromRgbF(0, 0, 0, 0.5f), 0.5, 0.99},
    };
    for (const Case &c : cases) {
        button->setProperty("enabled", c.enabled);
        button->setProperty("down", c.down);
        const QColor colour = plate->property("color").value<QColor>();
        // rgb() drops alpha, so alpha is compared on its own. The 0.01 tolerance allows for float
        // alpha being rounded to 8 bits.
        EXPECT_EQ(colour.rgb(), c.plate.rgb()) << c.enabled << c.down;
        EXPECT_NEAR(colour.alphaF(), c.plate.alphaF(), 0.01) << c.enabled << c.down;
        EXPECT_DOUBLE_EQ(button->property("opacity").toDouble(), c.opacity) << c.enabled << c.down;
        EXPECT_DOUBLE_EQ(button->property("scale").toDouble(), c.scale) << c.enabled << c.down;
    }

    EXPECT_EQ(plate->property("radius").toDouble(), 8.0);
    EXPECT_EQ(button->property("topPadding").toDouble(), 10.0);
    EXPECT_EQ(button->property("leftPadding").toDouble(), 20.0);
    auto *content = qvariant_cast<QQuickItem *>(button->property("contentItem"));
    ASSERT_NE(content, nullptr);
    // Implicit size is the content plus padding on both sides. For example, 20 left and 20 right
    // add 40 to the width, and 10 top and 10 bottom add 20 to the height.
    EXPECT_DOUBLE_EQ(button->property("implicitWidth").toDouble(), content->implicitWidth() + 40.0);
    EXPECT_DOUBLE_EQ(button->property("implicitHeight").toDouble(), content->implicitHeight() + 20.0);
}
