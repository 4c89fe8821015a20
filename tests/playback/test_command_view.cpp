/*
 * Tests the item view's model, CommandView, and the free rules it is built from. These rules
 * decide which special layout a catalogue project gets, which media plan and load callback the
 * chooser picks, which script a callback runs and whether it notifies before or after it, and how
 * rotation and insets shape the frame. The rule tests call these functions directly with
 * hand-built items and projects. The fixture tests store records in a temporary media cache and
 * hand a CommandView an item plus AppDisplaySettings. They then wait on assetChanged for the
 * asynchronous lookup and read the asset view model, or drive pageLoaded with an object that
 * records scripts.
 */
#include "catalogue/ItemViewProjects.h"
#include "catalogue/Projects.h"
#include "media/FileManager.h"
#include "media/views/AssetViewModel.h"
#include "media/views/ImageChain.h"
#include "platform/UserDefaults.h"
#include "playback/AppDisplaySettings.h"
#include "playback/CommandView.h"
#include "support/FakeProject.h"
#include "support/ImageBytes.h"
#include "support/MediaCache.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <limits>

using namespace CorePlaylist;
using CoreAsset::ViewKind;
using QuillonTest::saveToCache;

namespace {

// A catalogue project with a chosen key and scope.
QuillonTest::FakeProject fakeProject(const QString &contract, qint64 id, const QString &name, const QString &artist,
                                     Contracts::Projects::Scope scope)
{
    // Family is always set to custom; only the contract, id, name, artist and scope come from the
    // caller, which lets the layout tests build look-alikes of catalogue rows that differ in one
    // field.
    QuillonTest::FakeProject project;
    project.contract = contract;
    project.id = id;
    project.name = name;
    project.artist = artist;
    project.scope = scope;
    project.family = Contracts::Projects::ContractFamily::custom;
    return project;
}

// A web view stand-in that records the scripts it is asked to run.
class FakeWebView : public QObject
{
    Q_OBJECT
public:
    // Each runJavaScript call appends its script here in call order, so a test can compare the
    // whole list and count how many scripts had run when the notification arrived.
    QStringList scripts;
    // Marked Q_INVOKABLE so it can be called by name through Qt's meta-object system on a plain
    // QObject.
    Q_INVOKABLE void runJavaScript(const QString &script) { scripts << script; }
};

// Returns the first scope in allScopes that is not civara, for the non-civara fallback check; if
// civara is the only scope it returns civara itself.
Contracts::Projects::Scope someOtherScope()
{
    for (auto scope : Contracts::Projects::allScopes())
        if (scope != Contracts::Projects::Scope::civara)
            return scope;
    return Contracts::Projects::Scope::civara;
}

PlaylistNftViewData item(const QString &contract, const QString &token, bool liveLoad = false,
                         const QString &title = QStringLiteral("Title"), const QString &creator = QStringLiteral("Creator"),
                         bool zoom = false)
{
    return PlaylistNftViewData(QStringLiteral("playlist"), contract, token, creator, title,
                               Platform::UrlText(QStringLiteral("https://art.example/live/") + token), std::nullopt,
                               Platform::UrlText(QStringLiteral("https://art.example/work/") + token),
                               PlayStyle::duration(60, zoom), false, liveLoad);
}

class CommandViewTest : public ::testing::Test
{
protected:
    // Empties every stored user default before each fixture test, so values stored by one test are
    // never read by the next.
    void SetUp() override { Platform::UserDefaults::standard().removeAll(); }

    // Waits until the view has looked up its item.
    static bool settled(QSignalSpy &spy, int count = 1)
    {
        // qWaitFor pumps the event loop while polling, so the asynchronous lookup can finish;
        // false after 30 seconds means the spy never reached count emissions.
        return QTest::qWaitFor([&] { return spy.count() >= count; }, 30000);
    }

    // Held for each fixture test's lifetime; tests that expect a record call saveToCache first,
    // and an item never saved, such as 0xnone, comes back without one.
    QuillonTest::TemporaryMediaCache m_cache;
};

} // namespace

// Pins the layout of the first five catalogue rows by index, so the list must hold at least five
// rows in this order. A project outside the list falls back by scope: civara gives
// centerEdgeBackground, any other scope bodyClick.
TEST(CommandViewRules, SpecialLayoutOrder)
{
    using Scope = Contracts::Projects::Scope;
    const auto rows = Contracts::ItemViewProjects::all();
    // Every row must be non-null before the indexed checks below dereference them.
    for (const auto &row : rows)
        ASSERT_TRUE(row);
    EXPECT_EQ(rows[0]->type(), Scope::civara);
    EXPECT_EQ(specialLayout(*rows[0]), SpecialLayout::cornerEdgeBackground);
    EXPECT_EQ(specialLayout(*rows[1]), SpecialLayout::notifyOnly);
    EXPECT_EQ(specialLayout(*rows[2]), SpecialLayout::orientationKey);
    EXPECT_EQ(specialLayout(*rows[3]), SpecialLayout::pointClick);
    EXPECT_EQ(specialLayout(*rows[4]), SpecialLayout::notifyOnly);

    const Scope other = someOtherScope();
    EXPECT_EQ(specialLayout(fakeProject("0xc1", 3, "Other", "Someone", Scope::civara)), SpecialLayout::centerEdgeBackground);
    EXPECT_EQ(specialLayout(fakeProject("0xc1", 3, "Other", "Someone", other)), SpecialLayout::bodyClick);
    // A key that differs from a row's only in letter case does not match it.
    const auto &pointRow = *rows[3];
    // The expected value is computed because upper-casing changes the key only if the contract has
    // letters: an unchanged key still matches the row and gives pointClick, a changed one falls
    // back to bodyClick.
    EXPECT_EQ(specialLayout(fakeProject(pointRow.contractAddress().toUpper(), pointRow.projectId(), pointRow.projectName(),
                                        pointRow.artistName(), pointRow.type())),
              pointRow.contractAddress().toUpper() == pointRow.contractAddress() ? SpecialLayout::pointClick
                                                                                  : SpecialLayout::bodyClick);
    // Same contract, id, artist and scope but a different name still falls back to bodyClick, so
    // matching a row needs the name as well.
    EXPECT_EQ(specialLayout(fakeProject(pointRow.contractAddress(), pointRow.projectId(), pointRow.projectName().toUpper() + "x",
                                        pointRow.artistName(), pointRow.type())),
              SpecialLayout::bodyClick);
}

TEST(CommandViewRules, ChooserTakesLivePagesFirstThenTheProject)
{
    const auto rows = Contracts::ItemViewProjects::all();
    const auto plain = item("0xc1", "1");
    const auto live = item("0xc1", "1", true);

    // liveLoad outranks the project: row 2, which otherwise gets orientationKey, yields the live
    // page with the live-page callback.
    MediaPlan plan = assetViewChooser(live, rows[2].get());
    EXPECT_EQ(plan.source, MediaPlan::Source::livePage);
    EXPECT_EQ(plan.callback, LoadCallback::livePage);

    // With no project the plan is generic and the page gets a body click.
    plan = assetViewChooser(plain, nullptr);
    EXPECT_EQ(plan.source, MediaPlan::Source::generic);
    EXPECT_EQ(plan.callback, LoadCallback::bodyClick);

    // Row 0's corner layout samples the top corner and the bottom centre for its background, while
    // the civara look-alike below samples the top centre.
    plan = assetViewChooser(plain, rows[0].get());
    EXPECT_EQ(plan.source, MediaPlan::Source::edgeBackground);
    EXPECT_EQ(plan.callback, LoadCallback::none);
    EXPECT_EQ(plan.topPixel, CoreAsset::Corner::topCorner);
    EXPECT_EQ(plan.bottomPixel, CoreAsset::Corner::bottomCenter);

    const QuillonTest::FakeProject civara = fakeProject("0xc1", 3, "Other", "Someone", Contracts::Projects::Scope::civara);
    plan = assetViewChooser(plain, &civara);
    EXPECT_EQ(plan.source, MediaPlan::Source::edgeBackground);
    EXPECT_EQ(plan.topPixel, CoreAsset::Corner::topCenter);

    // Every other listed row keeps the generic source and differs from the others only in its
    // callback.
    const struct { const Contracts::Project *project; LoadCallback callback; } generic[] = {
        {rows[1].get(), LoadCallback::notifyOnly},
        {rows[2].get(), LoadCallback::orientationKey},
        {rows[3].get(), LoadCallback::pointClick},
        {rows[4].get(), LoadCallback::notifyOnly},
    };
    for (const auto &c : generic) {
        plan = assetViewChooser(plain, c.project);
        EXPECT_EQ(plan.source, MediaPlan::Source::generic);
        EXPECT_EQ(plan.callback, c.callback);
    }

    // The play style's second flag picks fill when true and fit when false, for both duration and
    // loop styles.
    EXPECT_EQ(contentMode(PlayStyle::duration(10, true)), CoreAsset::ContentMode::fill);
    EXPECT_EQ(contentMode(PlayStyle::loops(2, false)), CoreAsset::ContentMode::fit);
    EXPECT_EQ(contentMode(PlayStyle::loops(2, true)), CoreAsset::ContentMode::fill);
}

TEST(CommandViewRules, LoadCallbackSteps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only exactly 0 and 180 give l; every other angle, including 45, 360 and NaN, gives p.
    const struct { double angle; const char *letter; } letters[] = {
        {0, "l"}, {180, "l"}, {90, "p"}, {270, "p"}, {45, "p"}, {360, "p"}, {nan, "p"},
    };
    for (const auto &c : letters)
        EXPECT_EQ(keyLetter(c.angle), c.letter) << c.angle;

    // Steps taken at angle 90: notifies says whether the load is reported, notifiesBeforeScript
    // whether that report precedes the script. orientationKey is the only case that runs its
    // script first, and none neither reports nor runs a script.
    const struct { LoadCallback callback; bool notifies; bool first; const char *script; } cases[] = {
        {LoadCallback::none, false, true, ""},
        {LoadCallback::livePage, true, true, "document.body.click();"},
        {LoadCallback::bodyClick, true, true, "document.body.click();"},
        {LoadCallback::pointClick, true, true, "document.elementFromPoint(100, 100).click();"},
        {LoadCallback::orientationKey, true, false, "document.dispatchEvent(new KeyboardEvent('keydown', {'key': 'p'}));"},
        {LoadCallback::notifyOnly, true, true, ""},
    };
    for (const auto &c : cases) {
        // At 90 degrees keyLetter gives p, so orientationKey's script presses p here.
        const LoadCallbackSteps steps = loadCallbackSteps(c.callback, 90);
        EXPECT_EQ(steps.notifies, c.notifies) << int(c.callback);
        EXPECT_EQ(steps.notifiesBeforeScript, c.first) << int(c.callback);
        EXPECT_EQ(steps.script, c.script) << int(c.callback);
    }
    // At 180 the same callback presses l, so the script follows the angle passed in.
    EXPECT_EQ(loadCallbackSteps(LoadCallback::orientationKey, 180).script,
              "document.dispatchEvent(new KeyboardEvent('keydown', {'key': 'l'}));");
}

TEST(CommandViewRules, FrameAndTitleCardRules)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QSizeF area(1920, 1080);
    // The insets are added to the area, left plus right to the width and top plus bottom to the
    // height, and the result is swapped only at 90 and 270. Example: 270 with insets (10, 0, 20,
    // 5) gives 1920 + 30 = 1950 by 1080 + 5 = 1085, swapped to 1085 by 1950.
    const struct { double angle; QMarginsF insets; QSizeF frame; } cases[] = {
        {0, {}, {1920, 1080}},
        {180, {}, {1920, 1080}},
        {90, {}, {1080, 1920}},
        {270, {}, {1080, 1920}},
        {45, {}, {1920, 1080}},
        {nan, {}, {1920, 1080}},
        {0, QMarginsF(0, 28, 0, 0), {1920, 1108}},
        {90, QMarginsF(0, 28, 0, 0), {1108, 1920}},
        {270, QMarginsF(10, 0, 20, 5), {1085, 1950}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rotatedFrame(c.angle, area, c.insets), c.frame) << c.angle;

    // A card shows when enabled and the title or creator is non-empty; a title of one space
    // counts, so nothing is trimmed, while disabled settings hide it even with both fields set.
    EXPECT_TRUE(showsTitleCard(true, item("0xc1", "1", false, " ", "")));
    EXPECT_TRUE(showsTitleCard(true, item("0xc1", "1", false, "", "Creator")));
    EXPECT_FALSE(showsTitleCard(true, item("0xc1", "1", false, "", "")));
    EXPECT_FALSE(showsTitleCard(false, item("0xc1", "1", false, "Title", "Creator")));
}

TEST_F(CommandViewTest, NoMediaRecordShowsThePlaceholder)
{
    // Media that could not be fetched leave the item without a record: the placeholder
    // stands in for them, under the item's title card, whatever the item would have shown.
    const struct { const char *name; PlaylistNftViewData item; bool fill; } cases[] = {
        {"still item", item("0xnone", "1"), false},
        {"zoomed item", item("0xnone", "2", false, "Title", "Creator", true), true},
        {"live page", item("0xnone", "3", true), false},
    };
    for (const auto &c : cases) {
        // Fresh settings with cards on and a fresh view per case, so no case inherits the previous
        // one's state.
        AppDisplaySettings settings(0);
        settings.setIsTitleCardsEnabled(true);
        CommandView view;
        view.setDisplaySettings(&settings);
        QSignalSpy looked(&view, &CommandView::assetChanged);
        view.setCommand(c.item);
        ASSERT_TRUE(settled(looked)) << c.name;
        EXPECT_FALSE(view.hasAsset()) << c.name;
        // showsMedia stays true without a record because the placeholder counts as media.
        EXPECT_TRUE(view.showsMedia()) << c.name;
        EXPECT_EQ(view.assetView()->kindName(), "still") << c.name;
        EXPECT_EQ(view.assetView()->source(), CoreAsset::placeholderUrl()) << c.name;
        // The placeholder keeps the item's fill, so only the zoomed item fills.
        EXPECT_EQ(view.assetView()->fill(), c.fill) << c.name;
        EXPECT_TRUE(view.showsTitleCard()) << c.name;

        // No item at all shows nothing.
        view.setCommand(QVariant());
        EXPECT_FALSE(view.showsMedia()) << c.name;
        EXPECT_FALSE(view.showsTitleCard()) << c.name;
    }
}

TEST_F(CommandViewTest, ShowsTheRecordWithTitleCardAndRebuildsOnQuarterTurns)
{
    saveToCache("0xc1", "1", QuillonTest::solidPng(Qt::red), "png", CoreAsset::FileType::Identifier::image);
    AppDisplaySettings settings(1);
    CommandView view;
    view.setDisplaySettings(&settings);
    QSignalSpy looked(&view, &CommandView::assetChanged);
    // choiceChanged fires each time the asset view chooses its media anew; its count measures
    // rebuilds below.
    QSignalSpy rebuilt(view.assetView(), &CoreAsset::AssetViewModel::choiceChanged);

    view.setCommand(QVariant::fromValue(item("0xc1", "1", false, "Title", "", true)));
    ASSERT_TRUE(settled(looked));
    EXPECT_TRUE(view.hasAsset());
    EXPECT_EQ(view.assetView()->kindName(), "still");
    EXPECT_TRUE(view.assetView()->fill());
    // 0xc1 is not a catalogue project and the item is not live, so the generic bodyClick layout
    // applies.
    EXPECT_EQ(view.layoutName(), "bodyClick");
    EXPECT_EQ(view.title(), "Title");
    // Cards stay off until toggled, even though the item has a title.
    EXPECT_FALSE(view.showsTitleCard());
    settings.toggleTitleCards();
    EXPECT_TRUE(view.showsTitleCard());
    // Still 1 after the first lookup: toggling the card did not rebuild the media.
    EXPECT_EQ(rebuilt.count(), 1);

    settings.rotateClockwise(); // 90: frame swaps, view built anew
    EXPECT_EQ(rebuilt.count(), 2);
    // frameSize applies the rotation: at 90 the 1920 by 1080 area becomes 1080 by 1920.
    EXPECT_EQ(view.frameSize(1920, 1080, view.rotationAngle()), QSizeF(1080, 1920));
    settings.rotateClockwise(); // 180
    // Going from 90 to 180 rebuilds too, since the frame swaps back to landscape.
    EXPECT_EQ(rebuilt.count(), 3);
    settings.setRotationAngle(0); // upright to upright: nothing to rebuild
    EXPECT_EQ(rebuilt.count(), 3);
    settings.toggleTitleCards(); // title cards never rebuild the media
    EXPECT_EQ(rebuilt.count(), 3);

    // An equal item changes nothing; no item clears the view.
    view.setCommand(QVariant::fromValue(item("0xc1", "1", false, "Title", "", true)));
    // The equal item is ignored before any lookup, so assetChanged stays at 1.
    EXPECT_EQ(looked.count(), 1);
    view.setCommand(QVariant());
    EXPECT_FALSE(view.hasAsset());
    // Clearing resets the kind to none, unlike a missing record, which still shows the
    // placeholder.
    EXPECT_EQ(view.assetView()->kindName(), "none");
}

TEST_F(CommandViewTest, LoadCallbacksRunTheLayoutsScriptAndNotify)
{
    const auto rows = Contracts::ItemViewProjects::all();
    AppDisplaySettings settings(2);
    // Row -1 stands for an item outside the catalogue, which gets a body click. scriptFirst marks
    // the case whose script runs before the notification, seen as notify:1 instead of notify:0;
    // rows 1 and 4 only notify.
    const struct { int row; QString expectedScript; bool scriptFirst; } cases[] = {
        {-1, QStringLiteral("document.body.click();"), false},
        {1, QString(), false},
        {2, QStringLiteral("document.dispatchEvent(new KeyboardEvent('keydown', {'key': 'l'}));"), true},
        {3, QStringLiteral("document.elementFromPoint(100, 100).click();"), false},
        {4, QString(), false},
    };
    for (const auto &c : cases) {
        QString contract = QStringLiteral("0xc1");
        QString token = QStringLiteral("77");
        if (c.row >= 0) {
            // Row items use the project's first token, and the lookup must map it back to that
            // row, or the view would choose another layout.
            contract = rows[size_t(c.row)]->contractAddress();
            token = QString::number(rows[size_t(c.row)]->tokenIdFromIndex(0));
            const auto found = Contracts::Projects::projectForToken(contract, token);
            ASSERT_TRUE(found) << c.row;
            ASSERT_EQ(found->projectKey(), rows[size_t(c.row)]->projectKey()) << c.row;
        }
        // Every case stores an HTML record so the view picks the web kind that pageLoaded acts on.
        saveToCache(contract, token, "<html><body></body></html>", "html", CoreAsset::FileType::Identifier::html);

        CommandView view;
        view.setDisplaySettings(&settings);
        QSignalSpy looked(&view, &CommandView::assetChanged);
        view.setCommand(item(contract, token));
        ASSERT_TRUE(settled(looked));
        ASSERT_EQ(view.assetView()->kindName(), "web") << c.row;

        FakeWebView webView;
        QStringList order;
        // The handler records how many scripts had run when the notification fired, which reveals
        // the order of script and notification.
        QObject::connect(&view, &CommandView::commandWebAssetLoaded, [&] { order << QStringLiteral("notify:") + QString::number(webView.scripts.size()); });
        view.pageLoaded(&webView);
        EXPECT_EQ(webView.scripts, c.expectedScript.isEmpty() ? QStringList() : QStringList{c.expectedScript}) << c.row;
        ASSERT_EQ(order.size(), 1) << c.row;
        EXPECT_EQ(order.first(), c.scriptFirst ? "notify:1" : "notify:0") << c.row;

        // Without a web view the script is skipped and the notification still made.
        view.pageLoaded(nullptr);
        // The second call adds exactly one notification and no script, since there is no object to
        // run it on.
        EXPECT_EQ(order.size(), 2) << c.row;
    }
}

TEST_F(CommandViewTest, EdgeBackgroundProjectsAndLivePages)
{
    const auto rows = Contracts::ItemViewProjects::all();
    const QString contract = rows[0]->contractAddress();
    const QString token = QString::number(rows[0]->tokenIdFromIndex(0));
    // A solid red picture, so the colour read from its edge is known.
    saveToCache(contract, token, QuillonTest::solidPng(Qt::red), "png", CoreAsset::FileType::Identifier::image);
    AppDisplaySettings settings(3);

    CommandView view;
    view.setDisplaySettings(&settings);
    QSignalSpy looked(&view, &CommandView::assetChanged);
    view.setCommand(item(contract, token));
    ASSERT_TRUE(settled(looked));
    EXPECT_EQ(view.layoutName(), "cornerEdgeBackground");
    EXPECT_EQ(view.assetView()->kindName(), "extendedBackground");
    // The extended background takes its top colour from the picture, red for this image.
    EXPECT_EQ(view.assetView()->topColor(), QColor(Qt::red));
    EXPECT_FALSE(view.assetView()->splitBackground());
    settings.rotateClockwise();
    // The background splits only once the content is turned a quarter.
    EXPECT_TRUE(view.assetView()->splitBackground());
    QSignalSpy notified(&view, &CommandView::commandWebAssetLoaded);
    // The edge-background plan has callback none, so a load report raises no notification.
    view.pageLoaded(nullptr);
    EXPECT_EQ(notified.count(), 0);

    // The same project's item loaded live gets the live page, not the project's layout.
    view.setCommand(item(contract, token, true));
    // The spy already holds the first emission, so this waits for the second.
    ASSERT_TRUE(settled(looked, 2));
    EXPECT_EQ(view.layoutName(), "livePage");
    EXPECT_EQ(view.assetView()->kindName(), "web");
    EXPECT_TRUE(view.assetView()->liveLoad());
    EXPECT_EQ(view.assetView()->source(), QUrl("https://art.example/live/" + token));
    FakeWebView webView;
    view.pageLoaded(&webView);
    // The live page's callback notifies once and clicks the body, whatever the project's own
    // layout would have done.
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(webView.scripts, QStringList{"document.body.click();"});
}

#include "test_command_view.moc"
