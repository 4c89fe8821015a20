// Playback model: the position of a record at a time, and transitions, fades and
// prefetches with a hand-set clock and short waits.
#include "media/Asset.h"
#include "platform/Clock.h"
#include "platform/NotificationBus.h"
#include "playback/PlaylistViewModel.h"
#include "playback/ServerSideEventService.h"
#include "support/LogTail.h"

#include <QPromise>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

using namespace CorePlaylist;
using namespace std::chrono_literals;
using Action = OrvanePlaylist::Status::Action;

namespace {

// Fixed UTC instant from which every status timestamp and clock setting in this file is offset, so
// elapsed times come out as exact seconds or milliseconds.
const QDateTime T = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// Builds one view item whose token id, title and asset URL all come from the token number. All
// items share one playlist id and contract, so two items differ only by token.
PlaylistNftViewData item(int token, bool forceCache = false)
{
    PlaylistNftViewData data;
    data.playlistId = QStringLiteral("P");
    data.contractAddress = QStringLiteral("eip155_1_erc721_0xabc");
    data.tokenId = QString::number(token);
    data.title = QStringLiteral("Work %1").arg(token);
    data.assetUrl = Platform::UrlText(QStringLiteral("https://m.example/%1.png").arg(token));
    data.forceCache = forceCache;
    return data;
}

// Builds a playlist of count items with tokens 0 to count-1. Its status says item itemIndex was in
// the given action at time at, and each item lasts duration seconds. The index is stored as given,
// so out-of-range and negative values reach the model unchanged.
OrvanePlaylist record(int count, qint64 itemIndex, qint64 duration = 60, Action action = Action::played,
                      QDateTime at = T)
{
    OrvanePlaylist playlist;
    for (int i = 0; i < count; ++i)
        playlist.nfts.append(item(i));
    playlist.status.itemIndex = itemIndex;
    playlist.status.timestamp = at;
    playlist.status.action = action;
    playlist.display.itemDuration = duration;
    playlist.display.backgroundColor = QStringLiteral("#000000");
    return playlist;
}

// A model on screen 5 with a hand-set clock, 2 ms ticks and 30 ms fades. Every fetch,
// publication and notice is written to `events` in order.
struct ModelFixture
{
    // The model reports through three channels: its fetch function, the notification bus for fade
    // notices, and commandChanged for the item it shows. All three are merged into events, and
    // tests compare the merged order, so each entry is appended as it happens.
    explicit ModelFixture(std::chrono::milliseconds fade = 30ms)
    {
        model = std::make_unique<PlaylistViewModel>(5);
        model->setClock(&clock);
        model->setTickInterval(2ms);
        model->setFadeDuration(fade);
        // Each fetch must be for screen 5; another screen fails the expectation inside the
        // callback. holdFetches is checked before failFetches, so a held fetch never fails.
        model->setFetchFunction([this](const PlaylistNftViewData &data, qint64 screen) {
            EXPECT_EQ(screen, 5);
            events.append(QStringLiteral("fetch ") + data.tokenId);
            fetched.append(data.tokenId);
            // The promise is started but not finished here. It stays in pending until a test adds
            // a result and finishes it, which keeps a transition in its fetch step for as long as
            // the test needs.
            if (holdFetches) {
                auto promise = std::make_shared<QPromise<CoreAsset::Asset>>();
                promise->start();
                pending.append(promise);
                return promise->future();
            }
            if (failFetches)
                return QtFuture::makeExceptionalFuture<CoreAsset::Asset>(
                    std::make_exception_ptr(Platform::Error(QStringLiteral("offline"))));
            // A default-constructed asset completes the fetch at once.
            return QtFuture::makeReadyFuture(CoreAsset::Asset());
        });
        // With Qt::DirectConnection each notice is appended while it is being posted, so a fade
        // notice lands between fetch and show entries in the order they happen. Using the model as
        // context drops the connection once the model is destroyed.
        QObject::connect(&Platform::NotificationBus::defaultCenter(), &Platform::NotificationBus::posted, model.get(),
                         [this](const QString &name) { events.append(name); }, Qt::DirectConnection);
        // Reads the model's command when the signal fires, so the entry names the item the model
        // has just switched to.
        QObject::connect(model.get(), &PlaylistViewModel::commandChanged, model.get(),
                         [this] { events.append(QStringLiteral("show ") + model->command()->tokenId); });
    }

    // Waits until the last event is a fade-in (a transition has ended) or the time is up.
    bool settle(int timeoutMs = 30000)
    {
        // Returns false on timeout, which the tests turn into a failed assertion; a fade-out or a
        // fetch on its own never satisfies it.
        return QTest::qWaitFor([&] { return !events.isEmpty() && events.last() == QStringLiteral("fadeInItem_5"); },
                               timeoutMs);
    }
    // Sets the clock and steps the model once at that time (so that what a tick does is
    // done, however slowly the timer fires), then lets the event loop run a little.
    void at(qint64 seconds, int waitMs = 20) { atMs(seconds * 1000, waitMs); }
    // A waitMs of zero returns at once, which lets a test set a second time while the transition
    // started at the first is still in its fade.
    void atMs(qint64 milliseconds, int waitMs = 20)
    {
        clock.set(T.addMSecs(milliseconds));
        // After the model is reset, the clock still moves but there is nothing to step.
        if (model)
            model->tick();
        QTest::qWait(waitMs);
    }
    int countOf(const QString &event) const { return int(events.count(event)); }
    // Returns everything recorded since the last call and clears it, so each expectation covers
    // only what happened after the previous one.
    QStringList take()
    {
        QStringList taken = events;
        events.clear();
        return taken;
    }

    // Starts at T; the model is given only this clock, so no time passes unless a test sets it.
    Platform::ManualClock clock{T};
    QStringList events;
    QStringList fetched;
    // When true, each fetch returns a future that waits on a promise kept in pending.
    bool holdFetches = false;
    bool failFetches = false;
    // Held promises, oldest first. Shared ownership keeps each promise alive while its future is
    // still with the model.
    QList<std::shared_ptr<QPromise<CoreAsset::Asset>>> pending;
    // Members are destroyed in reverse order of declaration, so the model goes before the clock,
    // events and promises that its callbacks and pointer refer to.
    std::unique_ptr<PlaylistViewModel> model; // goes first
};

// Notice names carry the screen number 5 given to the model.
const QString fadeOut = QStringLiteral("fadeOutItem_5");
const QString fadeIn = QStringLiteral("fadeInItem_5");

} // namespace

// Each row checks the static position calculation directly, with no model or clock. In the wraps
// row, 130/60 gives 2 whole items, so 3 + 2 = 5 mod 5 = 0, and 130 - 120 = 10 s into item 0 leaves
// 50 s. With the status 90 s ahead, -90/60 truncates to -1, so 0 - 1 wraps to 4; -90 + 60 = -30 s
// into the item leaves 60 + 30 = 90 s.
TEST(PlayPosition, Table)
{
    // An index at the top of the qint64 range, so adding any elapsed item count overflows; the row
    // expects the item held at maxIndex mod 5.
    constexpr qint64 maxIndex = std::numeric_limits<qint64>::max();
    // elapsed is seconds from the status time to the reading, negative when the status time is
    // ahead of the reading; the last four fields are the expected position.
    struct Case
    {
        const char *name;
        int count;
        qint64 itemIndex;
        qint64 duration;
        Action action;
        double elapsed;
        qint64 index;
        double remaining;
        bool canSwitch;
        bool held;
    };
    // Remaining time for a held item, which without a usable duration never ends.
    const double inf = std::numeric_limits<double>::infinity();
    // Paused rows reduce the index into the list and leave a full duration whatever the elapsed
    // time, e.g. 7 mod 5 = 2 with 60 s left. A paused row with zero duration shows 0 s remaining
    // and is not held.
    const Case cases[] = {
        {"at the status time", 5, 3, 60, Action::played, 0, 3, 60, true, false},
        {"two seconds left", 5, 3, 60, Action::played, 58, 3, 2, true, false},
        {"next item", 5, 3, 60, Action::played, 60, 4, 60, true, false},
        {"wraps", 5, 3, 60, Action::played, 130, 0, 50, true, false},
        {"index beyond the count", 5, 7, 60, Action::played, 0, 2, 60, true, false},
        {"negative index", 3, -1, 60, Action::played, 0, 2, 60, true, false},
        {"30 s ahead: count truncates to 0", 5, 0, 60, Action::played, -30, 0, 90, true, false},
        {"90 s ahead: position -1 wraps to the last item", 5, 0, 60, Action::played, -90, 4, 90, true, false},
        {"paused ignores the time", 5, 7, 60, Action::paused, 1000, 2, 60, false, false},
        {"one item never switches", 1, 0, 60, Action::played, 59, 0, 1, false, false},
        {"zero duration is held", 5, 2, 0, Action::played, 100, 2, inf, false, true},
        {"negative duration is held", 5, 2, -5, Action::played, 100, 2, inf, false, true},
        {"overflowing sum is held", 5, maxIndex, 1, Action::played, 10, maxIndex % 5, inf, false, true},
        {"paused with zero duration", 5, 1, 0, Action::paused, 10, 1, 0, false, false},
    };
    for (const Case &c : cases) {
        const OrvanePlaylist playlist = record(c.count, c.itemIndex, c.duration, c.action);
        // Elapsed seconds are converted to milliseconds; every row uses whole seconds.
        const auto position = PlaylistViewModel::position(playlist, T.addMSecs(qint64(c.elapsed * 1000)));
        ASSERT_TRUE(position) << c.name;
        EXPECT_EQ(position->index, c.index) << c.name;
        EXPECT_DOUBLE_EQ(position->remaining, c.remaining) << c.name;
        EXPECT_EQ(position->canSwitch, c.canSwitch) << c.name;
        EXPECT_EQ(position->held, c.held) << c.name;
    }
    // A playlist with no items has no position at all.
    EXPECT_FALSE(PlaylistViewModel::position(record(0, 0), T));
}

// The event order is the same whether the status is played or paused: the screen is covered, the
// current item is fetched and shown, and the next two are prefetched before the screen is
// uncovered.
TEST(PlaybackModel, FirstRecordShowsTheCurrentItemAndPrefetchesTwo)
{
    for (Action action : {Action::played, Action::paused}) {
        ModelFixture f;
        f.model->receive(record(4, 0, 60, action));
        // Receiving a record is enough to start the model's own ticks.
        EXPECT_TRUE(f.model->isTicking());
        ASSERT_TRUE(f.settle());
        EXPECT_EQ(f.take(), (QStringList{fadeOut, "fetch 0", "show 0", "fetch 1", "fetch 2", fadeIn}));
        EXPECT_EQ(f.model->playIndex(), 0);
        EXPECT_EQ(f.model->commandVariant().value<PlaylistNftViewData>().tokenId, QStringLiteral("0"));
    }
}

// Five items starting at index 3, 60 s each. The first render prefetches 4 and then 0, wrapping.
// The switch at 60 s lands on 4, and the one at 120 s on 3 + 2 = 5 mod 5 = 0.
TEST(PlaybackModel, WorkedTimeline)
{
    ModelFixture f;
    f.model->receive(record(5, 3));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.take(), (QStringList{fadeOut, "fetch 3", "show 3", "fetch 4", "fetch 0", fadeIn}));

    // 40 ms before the end is more than the 30 ms fade, so nothing happens yet.
    f.atMs(59'960);
    EXPECT_TRUE(f.take().isEmpty());
    // A fade's length before the switch: the fade-out, once.
    f.atMs(59'975);
    // Both 25 ms and 10 ms before the end fall within the fade window, yet the two ticks post one
    // fade-out between them.
    f.atMs(59'990);
    EXPECT_EQ(f.take(), (QStringList{fadeOut}));

    // The transition posts its own fade-out again, then fetches the item it switches to even
    // though that item was prefetched.
    f.at(60);
    ASSERT_TRUE(f.settle());
    // Items 0 was prefetched under this record already; 1 is new.
    EXPECT_EQ(f.take(), (QStringList{fadeOut, "fetch 4", "show 4", "fetch 1", fadeIn}));
    EXPECT_EQ(f.model->playIndex(), 4);

    // After item 0 is shown, items 1 and 2 are the prefetch targets; 1 was fetched at the previous
    // switch, so only 2 is new.
    f.at(120);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.take(), (QStringList{fadeOut, "fetch 0", "show 0", "fetch 2", fadeIn}));
}

// Each playlist gives a position whose canSwitch is false, so the clock passing the item's end
// never brings a fade or a switch.
TEST(PlaybackModel, NoEarlyFadeWhenNoSwitchCanFollow)
{
    struct Case { const char *name; OrvanePlaylist playlist; };
    const Case cases[] = {
        {"one item", record(1, 0, 60)},
        {"paused", record(3, 1, 60, Action::paused)},
        {"paused, short duration", record(3, 1, 2, Action::paused)},
        {"held: zero duration", record(3, 1, 0)},
    };
    for (const Case &c : cases) {
        ModelFixture f;
        f.model->receive(c.playlist);
        ASSERT_TRUE(f.settle()) << c.name;
        f.take();
        // Ticks just before and after the first and second would-be ends, then much later; the
        // shown item must stay.
        f.atMs(59'990);
        f.at(61);
        f.atMs(119'990);
        f.at(200);
        EXPECT_TRUE(f.take().isEmpty()) << c.name;
        EXPECT_TRUE(f.model->hasCommand()) << c.name;
    }
}

TEST(PlaybackModel, EarlyFadeOutIsUndoneWhenALaterRecordKeepsTheItem)
{
    // Each record arrives a moment before item 3's end, after the early fade-out, and keeps
    // item 3 on screen for longer than a fade.
    struct Case { const char *name; OrvanePlaylist playlist; };
    // Paused keeps 60 s left. Restarting at 59.99 s gives a fresh 60 s. Raising the duration to 90
    // leaves 30 s at 59.99 s. Each is far more than the 30 ms fade.
    const Case cases[] = {
        {"paused", record(5, 3, 60, Action::paused, T.addMSecs(59'990))},
        {"playing, the item restarted", record(5, 3, 60, Action::played, T.addMSecs(59'990))},
        {"playing, the duration raised", record(5, 3, 90)},
    };
    for (const Case &c : cases) {
        ModelFixture f;
        f.model->receive(record(5, 3));
        ASSERT_TRUE(f.settle()) << c.name;
        f.take();
        // 10 ms before item 3 ends, inside the fade window, so the screen is already covered when
        // the new record comes.
        f.atMs(59'990);
        ASSERT_EQ(f.take(), (QStringList{fadeOut})) << c.name;

        f.model->receive(c.playlist);
        // Lets queued work from the record run before the events are read.
        QTest::qWait(20);
        EXPECT_EQ(f.take(), (QStringList{fadeIn})) << c.name << ": uncovered once, nothing fetched again";
        EXPECT_EQ(f.model->command()->tokenId, QStringLiteral("3")) << c.name;
        // Half a second past the old end, item 3 still has time left in every case, so no new
        // fade-out comes.
        f.atMs(60'500);
        EXPECT_TRUE(f.take().isEmpty()) << c.name;
    }
}

TEST(PlaybackModel, NoUncoveringWhileATransitionIsUnderWay)
{
    ModelFixture f;
    f.model->receive(record(5, 3));
    ASSERT_TRUE(f.settle());
    f.holdFetches = true;
    // The switch to item 4 starts and its fetch is held, leaving the transition under way with the
    // screen covered.
    f.at(60); // item 4 fetching under the cover
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.pending.size() == 1; }, 30000));
    f.take();
    // The paused record keeps item 4, the very item the pending transition is bringing in; no
    // fade-in may come before that item is shown.
    f.model->receive(record(5, 4, 60, Action::paused));
    QTest::qWait(20);
    EXPECT_TRUE(f.take().isEmpty()) << "the transition uncovers the screen once its item is shown";
    // Adding a result and finishing completes the held future, so the transition can show item 4
    // and fade in.
    f.pending.first()->addResult(CoreAsset::Asset());
    f.pending.first()->finish();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.model->command()->tokenId, QStringLiteral("4"));
}

TEST(PlaybackModel, UnusableDurationHoldsTheItemOnScreen)
{
    ModelFixture f;
    f.model->receive(record(5, 2));
    ASSERT_TRUE(f.settle());
    f.take();
    // Index 0 with zero duration: item 2 stays on screen, and 500 s later still no switch has
    // happened.
    f.model->receive(record(5, 0, 0));
    f.at(500);
    EXPECT_TRUE(f.take().isEmpty());
    EXPECT_EQ(f.model->command()->tokenId, QStringLiteral("2"));
    // The held item is gone from the shorter list: the record's own item shows.
    f.model->receive(record(2, 1, -1));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.model->command()->tokenId, QStringLiteral("1"));
}

// The status time is 90 s ahead, so -90 s truncates to one item back, and 0 - 1 wraps to 2 in a
// three-item list.
TEST(PlaybackModel, StatusTimeAheadOfTheClockStillShowsAnItem)
{
    ModelFixture f;
    f.model->receive(record(3, 0, 60, Action::played, T.addSecs(90)));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.model->command()->tokenId, QStringLiteral("2"));
}

TEST(PlaybackModel, NewRecordWithTheSameIndex)
{
    ModelFixture f;
    f.model->receive(record(3, 1));
    ASSERT_TRUE(f.settle());
    f.take();

    // Same work at the index: nothing on screen changes, but the fade flag is reset.
    f.atMs(59'980);
    EXPECT_EQ(f.take(), (QStringList{fadeOut}));
    // Only the title and playlist id differ from the shown item, so no fetch or show should
    // follow.
    OrvanePlaylist renamed = record(3, 1);
    renamed.nfts[1].title = QStringLiteral("New title");
    renamed.nfts[1].playlistId = QStringLiteral("P2");
    f.model->receive(renamed);
    QTest::qWait(20);
    // The clock still reads 20 ms before the end, so one more early fade-out is the only event.
    EXPECT_EQ(f.take(), (QStringList{fadeOut}));

    // Another work at the index is shown.
    OrvanePlaylist replaced = record(3, 1);
    // A different token at the same index is another work and must be shown.
    replaced.nfts[1].tokenId = QStringLiteral("99");
    // The clock goes back to the status time, so item 1 has its full 60 s and no early fade mixes
    // into the transition.
    f.clock.set(T);
    f.model->receive(replaced);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.model->command()->tokenId, QStringLiteral("99"));
    EXPECT_EQ(f.model->playIndex(), 1);
}

TEST(PlaybackModel, OvertakenTransitionPublishesNothing)
{
    // A 60 ms fade leaves the first transition still waiting on its fade-out when the second
    // begins.
    ModelFixture f(60ms);
    f.model->receive(record(4, 0));
    ASSERT_TRUE(f.settle());
    f.take();

    // With zero wait this returns before the 60 ms fade-out finishes.
    f.at(60, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.events.contains(fadeOut); }, 30000)); // index 1 waits
    // 120 s gives index 2; the pending switch to 1 must then publish nothing.
    f.at(120, 0); // index 2 overtakes it
    ASSERT_TRUE(f.settle());
    // Extra time for any late publication of item 1 to show up.
    QTest::qWait(100);
    const QStringList events = f.take();
    EXPECT_FALSE(events.contains(QStringLiteral("show 1")));
    EXPECT_EQ(events.count(QStringLiteral("show 2")), 1);
    EXPECT_EQ(events.count(fadeIn), 1);
    EXPECT_EQ(f.model->command()->tokenId, QStringLiteral("2"));
}

TEST(PlaybackModel, OvertakenWhileFetching)
{
    ModelFixture f;
    f.model->receive(record(4, 0));
    ASSERT_TRUE(f.settle());
    f.holdFetches = true;
    f.at(60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.pending.size() == 1; }, 30000));
    // Fetches from here on complete at once, so the switch to item 2 at 120 s finishes while item
    // 1's fetch is still open.
    f.holdFetches = false;
    f.at(120);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.model->command()->tokenId, QStringLiteral("2"));
    f.take();
    // The slow fetch of item 1 ends late: it changes nothing.
    f.pending.first()->addResult(CoreAsset::Asset());
    f.pending.first()->finish();
    // Lets the late future's continuation run; it must neither show an item nor fade.
    QTest::qWait(30);
    EXPECT_TRUE(f.take().isEmpty());
    EXPECT_EQ(f.model->command()->tokenId, QStringLiteral("2"));
}

TEST(PlaybackModel, FailedFetchStillShowsTheItem)
{
    ModelFixture f;
    // Every fetch fails, yet the transition must still reach show and fade-in.
    f.failFetches = true;
    f.model->receive(record(2, 1));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.model->command()->tokenId, QStringLiteral("1"));
}

TEST(PlaybackModel, TheRenderLineQuotesTheTitleAsItIsAndCutPastTheBound)
{
    // 100000 characters, far past the 200-character bound, to exercise the cut and the total count
    // in the line.
    const QString longTitle(100'000, QLatin1Char('T'));
    const struct
    {
        QString title;
        QString line;
    } cases[] = {
        // Placeholders in the title ("%1", the escape "%2F") are the title's own text.
        {QStringLiteral("Dawn %1 a%2Fb"), QStringLiteral("Rendering index 1: Dawn %1 a%2Fb")},
        {longTitle, QStringLiteral("Rendering index 1: ") + longTitle.left(200)
                        + QString::fromUtf8("\xE2\x80\xA6 (cut; 100000 characters in all)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.left(20).toStdString());
        // Created for each case before its model, so that case's render line is logged while the
        // tail exists.
        QuillonTest::LogTail tail;
        ModelFixture f;
        OrvanePlaylist playlist = record(2, 1);
        playlist.nfts[1].title = c.title;
        f.model->receive(playlist);
        ASSERT_TRUE(f.settle());
        // Exactly one line must match: the screen number, a fixed marker, then the rendered text.
        // On failure the first 2000 characters of the tail are printed.
        EXPECT_EQ(tail.count(QString::fromUtf8("5 | \xE2\x96\xB6\xEF\xB8\x8F | ") + c.line), 1)
            << tail.text().left(2000).toStdString();
    }
}

TEST(PlaybackModel, EmptyRecordKeepsTheScreen)
{
    ModelFixture f;
    // An empty record has no position, so nothing is covered, fetched or shown.
    f.model->receive(record(0, 0));
    QTest::qWait(50);
    EXPECT_TRUE(f.take().isEmpty());
    EXPECT_FALSE(f.model->hasCommand());

    f.model->receive(record(3, 2));
    ASSERT_TRUE(f.settle());
    f.take();
    // A later empty record leaves item 2 on screen, even 300 s on.
    f.model->receive(record(0, 0));
    f.at(300);
    EXPECT_TRUE(f.take().isEmpty());
    EXPECT_EQ(f.model->command()->tokenId, QStringLiteral("2"));
}

TEST(PlaybackModel, RecordShrinksDuringTheWait)
{
    // With a 60 ms fade, at 240 s the position is 0 + 4 = index 4. Its transition is still in its
    // fade-out when a two-item record arrives in which index 4 does not exist.
    ModelFixture f(60ms);
    f.model->receive(record(5, 0));
    ASSERT_TRUE(f.settle());
    f.take();
    f.at(4 * 60, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.events.contains(fadeOut); }, 30000)); // index 4 waits
    f.model->receive(record(2, 0, 60, Action::paused));
    ASSERT_TRUE(f.settle());
    // Time for any leftover work of the index-4 transition to finish.
    QTest::qWait(100);
    // The shorter record's item 0 is shown in the end.
    EXPECT_EQ(f.model->command()->tokenId, QStringLiteral("0"));
    EXPECT_EQ(f.model->playIndex(), 0);
}

TEST(PlaybackModel, ForceCacheItemsArePrefetchedOnEveryRender)
{
    ModelFixture f;
    OrvanePlaylist playlist = record(4, 0);
    playlist.nfts[1].forceCache = true;
    f.model->receive(playlist);
    ASSERT_TRUE(f.settle());
    // Jumping to 180 s puts item 3 on screen; by then each of items 0 to 3 has been fetched at
    // least once.
    f.at(3 * 60);
    ASSERT_TRUE(f.settle());
    // Clears only the fetch list, so the next render is checked on its own.
    f.fetched.clear();
    f.at(4 * 60); // shows 0 again: prefetches 1 (forced) but not 2 (already fetched)
    ASSERT_TRUE(f.settle());
    // The current item comes first, then the forced prefetch.
    EXPECT_EQ(f.fetched, (QStringList{"0", "1"}));
}

TEST(PlaybackModel, BindingFollowsOneClientOnce)
{
    ModelFixture f;
    ServerSideEventService service(5);
    QSignalSpy received(f.model.get(), &PlaylistViewModel::playlistChanged);
    // Calling setup twice with the same service must leave one delivery path: one emission gives
    // one playlistChanged.
    f.model->setup(&service);
    f.model->setup(&service);
    Q_EMIT service.playlistChanged(record(2, 0));
    // wait returns once the signal arrives; the extra wait gives a duplicate delivery time to
    // appear.
    ASSERT_TRUE(received.wait(30000));
    QTest::qWait(20);
    EXPECT_EQ(received.count(), 1);

    // After cleanup nothing reaches the model, and its clock stops.
    f.model->cleanup();
    EXPECT_FALSE(f.model->isTicking());
    Q_EMIT service.playlistChanged(record(3, 0));
    QTest::qWait(20);
    EXPECT_EQ(received.count(), 1);
    // The record sent after cleanup never replaced the two-item one.
    EXPECT_EQ(f.model->playlist()->nfts.size(), 2);
}

TEST(PlaybackModel, TransitionUnderWayCompletesAfterCleanupButNotAfterDestruction)
{
    {
        ModelFixture f;
        f.model->receive(record(2, 1));
        // Cleanup right after receive: the transition already started still ends with item 1 shown
        // and a fade-in.
        f.model->cleanup();
        ASSERT_TRUE(f.settle());
        EXPECT_EQ(f.model->command()->tokenId, QStringLiteral("1"));
    }
    {
        ModelFixture f;
        f.model->receive(record(2, 1));
        // Destroying the model mid-transition leaves only the fade-out posted on receive, with no
        // show or fade-in.
        f.model.reset();
        // 80 ms is longer than the 30 ms fade, so a transition that survived would have posted
        // more by now.
        QTest::qWait(80);
        EXPECT_EQ(f.take(), (QStringList{fadeOut}));
    }
}

TEST(PlaybackModel, ViewsReadTheItemAndDisplayFromQml)
{
    ModelFixture f;
    OrvanePlaylist playlist = record(2, 1);
    playlist.display.backgroundColor = QStringLiteral("#123456");
    playlist.display.showBorder = true;
    playlist.nfts[1].creator = QStringLiteral("Ada");
    f.model->receive(playlist);
    ASSERT_TRUE(f.settle());

    QQmlEngine engine;
    // Exposes the model under the name the expression uses.
    engine.rootContext()->setContextProperty(QStringLiteral("playback"), f.model.get());
    QQmlExpression expression(engine.rootContext(), nullptr,
                              QStringLiteral("[playback.hasCommand, playback.command.title, playback.command.creator, "
                                             "playback.command.assetUrl, playback.command.imageUrl, "
                                             "playback.command.hasTitleOrCreator, "
                                             "playback.playlist.display.backgroundColor, "
                                             "playback.playlist.display.showBorder].join('|')"));
    const QVariant result = expression.evaluate();
    EXPECT_FALSE(expression.hasError()) << qPrintable(expression.error().toString());
    // item sets no image URL, so that field is empty between two bars; hasTitleOrCreator is true
    // because the item has a title.
    EXPECT_EQ(result.toString(), QStringLiteral("true|Work 1|Ada|https://m.example/1.png||true|#123456|true"));
}
