/*
 * Tests the per-screen display options: each option is stored in user defaults under its name
 * followed by the screen index, and is read back when a settings object is built. Rotate and
 * toggle actions store the new value and write a log line, while direct setters store it without
 * logging. Every test begins from an emptied store, so the keys these tests check for are the only
 * ones present.
 */
#include "foundation/CoreLog/Log.h"
#include "platform/UserDefaults.h"
#include "playback/AppDisplaySettings.h"
#include "support/LogTail.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using CorePlaylist::AppDisplaySettings;

namespace {

// Shorthand for the shared defaults store, which both the settings object and the assertions read.
Platform::UserDefaults &defaults()
{
    return Platform::UserDefaults::standard();
}

// The text of the CoreLog file so far.
QString logText()
{
    return QuillonTest::logFileText(CoreLog::Log::logFileURL());
}

class DisplaySettingsTest : public ::testing::Test
{
protected:
    // Clearing before each test lets the fresh-screen test expect no keys at all and the last test
    // expect only keys for screen 2.
    void SetUp() override { defaults().removeAll(); }
};

} // namespace

TEST_F(DisplaySettingsTest, KeysAreTheNameFollowedByTheScreenIndex)
{
    EXPECT_EQ(AppDisplaySettings::key("isTitleCardsEnabled", 12), "isTitleCardsEnabled12");
    EXPECT_EQ(AppDisplaySettings::key("rotationAngle", 0), "rotationAngle0");
    // The index is appended as its decimal text with its sign, so index -3 gives
    // "rotationAngle-3".
    EXPECT_EQ(AppDisplaySettings::key("rotationAngle", -3), "rotationAngle-3");
}

TEST_F(DisplaySettingsTest, FreshScreenStartsFromTheDefaultsAndWritesNothing)
{
    AppDisplaySettings settings(0);
    EXPECT_EQ(settings.screenIndex(), 0);
    EXPECT_EQ(settings.rotationAngle(), 0.0);
    EXPECT_EQ(settings.titleCardRotationAngle(), 0.0);
    EXPECT_FALSE(settings.isTitleCardsEnabled());
    // The two defaults differ: title cards start off, but external URLs on title cards start on.
    EXPECT_TRUE(settings.isTitleCardExternalUrlEnabled());
    // Reading the defaults on construction must not write them back to the store.
    EXPECT_TRUE(defaults().allKeys().isEmpty());
}

TEST_F(DisplaySettingsTest, QuarterTurnTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only 0, 90 and 180 advance by 90, and 270 wraps to 0; -0.0 counts as 0. Any other value,
    // such as 45, -90, 360 or NaN, falls back to 0 and is not rounded to the nearest quarter.
    const struct { double from, to; } cases[] = {
        {0, 90}, {-0.0, 90}, {90, 180}, {180, 270}, {270, 0}, {45, 0}, {-90, 0}, {360, 0}, {nan, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppDisplaySettings::quarterTurn(c.from), c.to) << c.from;
}

TEST_F(DisplaySettingsTest, RotatingStoresEachAngleAndLogsIt)
{
    AppDisplaySettings settings(3);
    QSignalSpy changed(&settings, &AppDisplaySettings::rotationAngleChanged);
    const double expected[] = {90, 180, 270, 0};
    for (double angle : expected) {
        // Four clockwise turns from 0 give 90, 180, 270 and then 0 again, and each step is written
        // to "rotationAngle3" straight away.
        settings.rotateClockwise();
        EXPECT_EQ(settings.rotationAngle(), angle);
        EXPECT_EQ(defaults().value("rotationAngle3").toDouble(), angle);
    }
    // The change signal fires on every turn, the wrap back to 0 included.
    EXPECT_EQ(changed.count(), 4);
    const QString log = logText();
    // Each log line starts with the screen index, and the angle is written with one decimal.
    for (const char *line : {"3 | 🪵 | Screen rotated to 90.0", "3 | 🪵 | Screen rotated to 180.0",
                             "3 | 🪵 | Screen rotated to 270.0", "3 | 🪵 | Screen rotated to 0.0"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
}

TEST_F(DisplaySettingsTest, StoredOddTitleCardAngleIsReadThenTurnedToZero)
{
    defaults().setValue("titleCardRotationAngle4", 45.0);
    AppDisplaySettings settings(4);
    // An off-grid stored angle is kept as it was read; only the next turn snaps it to 0, as the
    // quarter-turn table shows.
    EXPECT_EQ(settings.titleCardRotationAngle(), 45.0);
    settings.rotateTitleCardClockwise();
    EXPECT_EQ(settings.titleCardRotationAngle(), 0.0);
    EXPECT_EQ(defaults().value("titleCardRotationAngle4").toDouble(), 0.0);
    EXPECT_TRUE(logText().contains(QString::fromUtf8("4 | 🪵 | Title cards rotated to 0.0")));
}

TEST_F(DisplaySettingsTest, TogglesStoreAndLog)
{
    AppDisplaySettings settings(5);
    settings.toggleTitleCardExternalUrl();
    EXPECT_FALSE(settings.isTitleCardExternalUrlEnabled());
    EXPECT_TRUE(defaults().contains("isTitleCardExternalUrlEnabled5"));
    // Passing true as the fallback shows that the stored value is false and not merely absent.
    EXPECT_FALSE(defaults().boolValue("isTitleCardExternalUrlEnabled5", true));
    settings.toggleTitleCards();
    EXPECT_TRUE(settings.isTitleCardsEnabled());
    EXPECT_TRUE(defaults().boolValue("isTitleCardsEnabled5"));
    const QString log = logText();
    EXPECT_TRUE(log.contains(QString::fromUtf8("5 | 🪵 | Title card external urls toggled to false")));
    EXPECT_TRUE(log.contains(QString::fromUtf8("5 | 🪵 | Title cards toggled to true")));
}

TEST_F(DisplaySettingsTest, DirectAssignmentStoresWithoutLogging)
{
    AppDisplaySettings settings(6);
    settings.setIsTitleCardsEnabled(true);
    EXPECT_TRUE(defaults().boolValue("isTitleCardsEnabled6"));
    // Assigning the same value still writes it.
    defaults().remove("isTitleCardsEnabled6");
    settings.setIsTitleCardsEnabled(true);
    EXPECT_TRUE(defaults().contains("isTitleCardsEnabled6"));
    // No line starting with this screen's index means the setters wrote nothing to the log.
    EXPECT_FALSE(logText().contains("6 | "));
}

TEST_F(DisplaySettingsTest, OptionsFollowTheScreenIndexAcrossRuns)
{
    {
        AppDisplaySettings settings(2);
        settings.rotateClockwise();
        settings.rotateTitleCardClockwise();
        // Two title-card turns from 0 give 180.
        settings.rotateTitleCardClockwise();
        settings.toggleTitleCards();
        settings.toggleTitleCardExternalUrl();
    }
    // Syncing, then reading through a second store on the same file, shows that the values reached
    // the file and not just memory.
    defaults().sync();
    Platform::UserDefaults reread(defaults().fileName());
    EXPECT_EQ(reread.value("rotationAngle2").toDouble(), 90.0);

    AppDisplaySettings again(2);
    EXPECT_EQ(again.rotationAngle(), 90.0);
    EXPECT_EQ(again.titleCardRotationAngle(), 180.0);
    EXPECT_TRUE(again.isTitleCardsEnabled());
    EXPECT_FALSE(again.isTitleCardExternalUrlEnabled());

    AppDisplaySettings other(12);
    EXPECT_EQ(other.rotationAngle(), 0.0);
    EXPECT_FALSE(other.isTitleCardsEnabled());
    // Building and reading screen 12 must add no keys. A key ending in "12" would also end in '2',
    // so the second check rules those out.
    for (const QString &key : defaults().allKeys())
        EXPECT_TRUE(key.endsWith('2') && !key.endsWith("12")) << key.toStdString();
}
