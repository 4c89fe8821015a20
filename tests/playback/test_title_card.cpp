#include "platform/UserDefaults.h"
#include "playback/AppDisplaySettings.h"
#include "playback/TitleCard.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <limits>

using namespace CorePlaylist;

TEST(TitleCard, GeometryTable)
{
    const struct {
        double w, h, angle;
        double length, thickness, cx, cy, inset, qr, title, creator;
    } cases[] = {
        {3840, 2160, 0, 3840, 324, 1920, 1998, 108, 216, 74, 64},
        {1920, 1080, 90, 1080, 192, 96, 540, 27, 81, 37, 32},
        {1080, 1920, 0, 1080, 192, 540, 1824, 48, 96, 37, 32},
        {1080, 1920, 90, 1920, 162, 81, 960, 96, 96, 37, 32},
        {1920, 1080, 180, 1920, 162, 960, 81, 54, 108, 37, 32},
        {1920, 1080, 270, 1080, 192, 1824, 540, 27, 81, 37, 32},
        {1920, 1080, 45, 1920, 108, 1824, 540, 27, 81, 37, 32},
        {2160, 3840, 270, 3840, 324, 2160 - 162, 1920, 192, 192, 74, 64},
    };
    for (const auto &c : cases) {
        const TitleCardGeometry g = titleCardGeometry(c.w, c.h, c.angle);
        const std::string name = std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)) + "@" + std::to_string(int(c.angle));
        EXPECT_DOUBLE_EQ(g.length, c.length) << name;
        EXPECT_DOUBLE_EQ(g.thickness, c.thickness) << name;
        EXPECT_DOUBLE_EQ(g.center.x(), c.cx) << name;
        EXPECT_DOUBLE_EQ(g.center.y(), c.cy) << name;
        EXPECT_DOUBLE_EQ(g.rotation, c.angle) << name;
        EXPECT_DOUBLE_EQ(g.inset, c.inset) << name;
        EXPECT_DOUBLE_EQ(g.qrSide, c.qr) << name;
        EXPECT_DOUBLE_EQ(g.logoSide, 0.175 * c.qr) << name;
        EXPECT_DOUBLE_EQ(g.titleFontSize, c.title) << name;
        EXPECT_DOUBLE_EQ(g.creatorFontSize, c.creator) << name;
        EXPECT_DOUBLE_EQ(g.spacing, 32) << name;
    }
    EXPECT_DOUBLE_EQ(titleCardGeometry(3840, 2160, 0).logoSide, 37.8);
    // An angle that is not a number is no quarter turn: the right-edge fallback.
    const TitleCardGeometry odd = titleCardGeometry(1920, 1080, std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(odd.center.x(), 1824);
    EXPECT_DOUBLE_EQ(odd.length, 1920);
}

TEST(TitleCard, FollowsTheScreenSettingsAndShowsTheCodeOnlyWhenItCan)
{
    Platform::UserDefaults::standard().removeAll();
    AppDisplaySettings settings(7);
    TitleCard card;
    card.setAreaWidth(1920);
    card.setAreaHeight(1080);
    card.setDisplaySettings(&settings);
    EXPECT_DOUBLE_EQ(card.centerY(), 1080 - 162 / 2.0);

    QSignalSpy geometry(&card, &TitleCard::geometryChanged);
    settings.rotateTitleCardClockwise();
    EXPECT_GE(geometry.count(), 1);
    EXPECT_DOUBLE_EQ(card.cardRotation(), 90);
    EXPECT_DOUBLE_EQ(card.centerX(), 96);

    EXPECT_FALSE(card.showsQRCode());
    card.setExternalUrl("https://art.example/work/1");
    EXPECT_TRUE(card.showsQRCode());
    EXPECT_FALSE(card.qrImage().isNull());

    settings.toggleTitleCardExternalUrl();
    EXPECT_FALSE(card.showsQRCode());
    settings.toggleTitleCardExternalUrl();
    EXPECT_TRUE(card.showsQRCode());

    card.setExternalUrl(QString::fromUtf8("https://art.example/\xc5\x93uvre"));
    EXPECT_FALSE(card.showsQRCode());
    card.setExternalUrl({});
    EXPECT_FALSE(card.showsQRCode());
}
