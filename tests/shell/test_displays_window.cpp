// The shell's windows as a person sees them: "My Displays" with its list, menus and alerts,
// a screen's pairing form, and the idle screen of a paired window.
#include "shell/Scene.h"
#include "ui/Color.h"

#include "ShellTestSupport.h"
#include "ShellWindowSupport.h"
#include "support/HttpTestServer.h"

#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <gtest/gtest.h>

using namespace Orvane;
using namespace ShellWindowTest;
using Authentication::Channel;
using Authentication::ChannelAuthenticationCoordinator;

namespace {

// Each test starts from a fresh Scene with three paired channels and an empty window manager,
// while one stream server serves the whole suite; screen windows are read back through the manager
// by index.
class DisplaysWindowTest : public ::testing::Test
{
protected:
    // Style and dark palette are set once, before any Scene loads its QML; startStreamServer also
    // points the app's service at the server and reloads the build settings.
    static void SetUpTestSuite()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        UI::Color::applyDarkPalette();
        server = ShellTest::startStreamServer().release();
    }
    static void TearDownTestSuite()
    {
        // The server came out of its unique_ptr with release(), so the suite owns it and deletes
        // it here.
        delete server;
        server = nullptr;
    }

    // Settings are cleared before pairing, and the channels are paired before the Scene is built,
    // so loading sees exactly these three: mixed case and out of order, so that the sorted list
    // can be checked.
    void SetUp() override
    {
        Platform::UserDefaults::standard().removeAll();
        coordinator().setPairedChannels({Channel{QStringLiteral("Beta")}, Channel{QStringLiteral("alpha")},
                                         Channel{QStringLiteral("Screen 10")}});
        // The Scene is given the manager, so TearDown resets it before the manager member is
        // destroyed.
        scene = std::make_unique<Scene>(manager, coordinator());
        ASSERT_TRUE(scene->load());
        displays = scene->displaysWindow();
        ASSERT_NE(displays, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(displays));
    }
    void TearDown() override { scene.reset(); }

    static ChannelAuthenticationCoordinator &coordinator() { return ChannelAuthenticationCoordinator::shared(); }

    // Texts of the items named "channelName" in the order itemsNamed returns them; the tests
    // compare that order with the expected sorted order.
    QStringList shownChannels() const
    {
        QStringList names;
        for (QQuickItem *item : itemsNamed(displays->contentItem(), QStringLiteral("channelName")))
            names.append(item->property("text").toString());
        return names;
    }

    // qobject_cast gives null if the manager's window at i is not a QQuickWindow.
    QQuickWindow *screenWindow(int i) const { return qobject_cast<QQuickWindow *>(manager.windows().at(i)); }

    static QuillonTest::HttpTestServer *server;
    WindowManager manager;
    std::unique_ptr<Scene> scene;
    QQuickWindow *displays = nullptr;
};

// Out-of-class definition of the fixture's static server pointer.
QuillonTest::HttpTestServer *DisplaysWindowTest::server = nullptr;

} // namespace

TEST_F(DisplaysWindowTest, MyDisplaysListsThePairedChannelsSortedAndOpensNoScreenByItself)
{
    // The list fills in asynchronously after load, so the count is awaited before the order is
    // compared; "alpha" before "Beta" shows the sort ignores letter case.
    ASSERT_TRUE(waitUntil([&] { return shownChannels().size() == 3; }));
    EXPECT_EQ(shownChannels(), (QStringList{"alpha", "Beta", "Screen 10"}));
    EXPECT_EQ(manager.windowCount(), 0);
    EXPECT_EQ(displays->title(), QStringLiteral("My Displays"));

    const QImage image = screenshot(displays, QStringLiteral("my-displays"));
    // Black window, white "Add Display" button at the top right.
    QQuickItem *button = itemNamed(displays, QStringLiteral("addDisplayButton"));
    ASSERT_NE(button, nullptr);
    const QRect buttonRect = button->mapRectToScene(button->boundingRect()).toRect();
    EXPECT_GT(share(image, buttonRect, isLight), 0.5);
    EXPECT_GT(buttonRect.center().x(), image.width() / 2);
    // A 30-pixel band ending 10 pixels above the bottom edge must be over 80% black.
    EXPECT_GT(share(image, QRect(0, image.height() - 40, image.width(), 30), isBlack), 0.8);

    // The menu bar carries the application's menus; "Display" lists its commands with their keys.
    QQuickItem *displayMenu = nullptr;
    // The "Display" menu item is matched by class name and text, searching the whole item tree
    // recursively.
    std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
        if (QByteArray(item->metaObject()->className()).contains("MenuBarItem")
            && item->property("text").toString() == QStringLiteral("Display"))
            displayMenu = item;
        for (QQuickItem *child : item->childItems())
            find(child);
    };
    find(displays->contentItem());
    ASSERT_NE(displayMenu, nullptr);
    click(displayMenu);
    QStringList commands;
    // The popup's items appear only after the click, so the collection is rebuilt on each poll
    // until at least six items carrying a "shortcutText" property are visible.
    ASSERT_TRUE(waitUntil([&] {
        commands.clear();
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->isVisible() && item->property("shortcutText").isValid())
                commands.append(item->property("text").toString() + u' ' + item->property("shortcutText").toString());
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(displays->contentItem());
        return commands.size() >= 6;
    }));
    EXPECT_TRUE(commands.contains(QStringLiteral("Rotate Content Clockwise Ctrl+R")));
    EXPECT_TRUE(commands.contains(QStringLiteral("Toggle Cursor Visibility Ctrl+C")));
    screenshot(displays, QStringLiteral("display-menu"));
    auto *menu = displayMenu->property("menu").value<QObject *>();
    ASSERT_NE(menu, nullptr);
    // Escape is sent only once the open menu has the focus; otherwise it could reach no item.
    ASSERT_TRUE(pressKey(displays, [menu] { return menu->property("activeFocus").toBool(); }, Qt::Key_Escape));
    EXPECT_TRUE(waitUntil([menu] { return !menu->property("visible").toBool(); }));

    // A channel name is drawn as plain text, never as markup.
    coordinator().append(QStringLiteral("<b>bold</b>"));
    // Appending to the coordinator must reach the open list without a reload.
    ASSERT_TRUE(waitUntil([&] { return shownChannels().size() == 4; }));
    for (QQuickItem *item : itemsNamed(displays->contentItem(), QStringLiteral("channelName")))
        EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText));
}

TEST_F(DisplaysWindowTest, AddDisplayOpensAPairingFormThatPairsByTypedName)
{
    click(itemNamed(displays, QStringLiteral("addDisplayButton")));
    // The window exists at once after the click, before any waiting.
    ASSERT_EQ(manager.windowCount(), 1);
    QQuickWindow *screen = screenWindow(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
    EXPECT_EQ(screen->size(), QSize(960, 540));

    // The channel field has the keyboard focus at once.
    QQuickItem *field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = itemNamed(screen, QStringLiteral("channelField"))) != nullptr; }));
    ASSERT_TRUE(waitForKeyboardFocus(field));
    const QImage form = screenshot(screen, QStringLiteral("pairing-form"));
    // On the 960 by 540 form, over 70% of pixels are black and over 0.2% are light.
    EXPECT_GT(share(form, form.rect(), isBlack), 0.7);
    EXPECT_GT(share(form, form.rect(), isLight), 0.002); // its texts

    ASSERT_TRUE(typeText(field, QStringLiteral("gamma")));
    ASSERT_TRUE(pressKey(field, Qt::Key_Return));
    // Pairing is awaited in three steps: the coordinator, the window title, then the My Displays
    // list.
    ASSERT_TRUE(waitUntil([&] { return coordinator().contains(QStringLiteral("gamma")); }));
    EXPECT_TRUE(waitUntil([&] { return screen->title() == QStringLiteral("ORVANE: gamma"); }));
    ASSERT_TRUE(waitUntil([&] { return shownChannels().contains(QStringLiteral("gamma")); }));

    // The form gave way to the idle screen, whose title is the channel's name.
    QQuickItem *title = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (title = itemNamed(screen, QStringLiteral("idleScreenName"))) != nullptr; }));
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("gamma"));
    QQuickItem *cover = itemNamed(screen, QStringLiteral("cover"));
    ASSERT_NE(cover, nullptr);
    // The screenshot waits until the cover has faded out, or it would dim the name being measured.
    EXPECT_TRUE(waitUntil([&] { return cover->opacity() < 0.01; }));
    const QImage idle = screenshot(screen, QStringLiteral("idle-screen"));
    const QRect titleRect = title->mapRectToScene(title->boundingRect()).toRect();
    EXPECT_GT(share(idle, titleRect, isLight), 0.05);  // white name on black
    // With a 540-pixel height this band spans rows 330 to 389, below the centred texts, and must
    // be almost all black.
    EXPECT_GT(share(idle, QRect(0, idle.height() / 2 + 60, idle.width(), 60), isBlack), 0.95);

    // The submit button pairs a second window the same way, but not with an empty name:
    // that is refused with a message under the field.
    scene->app().addDisplay();
    ASSERT_EQ(manager.windowCount(), 2);
    QQuickWindow *second = screenWindow(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    QQuickItem *secondField = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (secondField = itemNamed(second, QStringLiteral("channelField"))) != nullptr; }));
    ASSERT_TRUE(typeText(secondField, QStringLiteral("   ")));
    click(itemNamed(second, QStringLiteral("submitButton")));
    QQuickItem *errorLine = itemNamed(second, QStringLiteral("errorLine"));
    ASSERT_NE(errorLine, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return errorLine->property("text").toString() == QStringLiteral("Enter the name of a channel.");
    }, 60000));
    const QImage refused = screenshot(second, QStringLiteral("pairing-form-empty-name"));
    const QRect errorRect = errorLine->mapRectToScene(errorLine->boundingRect()).toRect();
    EXPECT_GT(share(refused, errorRect, [](QColor c) { return c.red() > 150 && c.green() < 80 && c.blue() < 80; }),
              0.01); // red text
    EXPECT_FALSE(second->title().startsWith(QStringLiteral("ORVANE")));
    EXPECT_NE(itemNamed(second, QStringLiteral("channelField")), nullptr);
    // Three channels from SetUp plus "gamma": the refused name added none.
    EXPECT_EQ(coordinator().count(), 4);

    click(secondField);
    // Ctrl+A selects the three blanks, so "delta" replaces them instead of following them.
    ASSERT_TRUE(pressKey(secondField, Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(typeText(secondField, QStringLiteral("delta")));
    click(itemNamed(second, QStringLiteral("submitButton")));
    EXPECT_TRUE(waitUntil([&] { return second->title() == QStringLiteral("ORVANE: delta"); }, 60000));
}

TEST_F(DisplaysWindowTest, AVeryLongChannelNameIsCutShortOnTheIdleScreen)
{
    // 33 characters repeated 12 times and trimmed give a 395-character name.
    const QString name = QStringLiteral("an exceedingly long channel name ").repeated(12).trimmed();
    coordinator().append(name);
    // The channel is paired beforehand, so opening it goes straight to the idle screen with no
    // form.
    scene->app().openChannel(name);
    ASSERT_EQ(manager.windowCount(), 1);
    QQuickWindow *screen = screenWindow(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
    QQuickItem *title = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (title = itemNamed(screen, QStringLiteral("idleScreenName"))) != nullptr; },
                          60000));
    QQuickItem *cover = itemNamed(screen, QStringLiteral("cover"));
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(waitUntil([&] { return cover->opacity() < 0.01; }, 60000));
    EXPECT_TRUE(title->property("truncated").toBool());
    const QRectF window(QPointF(0, 0), screen->size());
    const QRectF titleRect = title->mapRectToScene(title->boundingRect());
    // The width is printed when the name's box overflows the window.
    EXPECT_TRUE(window.contains(titleRect)) << titleRect.width();

    // The idle screen's other texts stay inside the window, centred as before.
    const QImage idle = screenshot(screen, QStringLiteral("idle-screen-long-name"));
    int centredTexts = 0;
    // Only the two texts of the idle screen are checked: each must lie inside the window, be
    // centred within 2 pixels and show some light pixels.
    for (QQuickItem *item : itemsNamed(screen->contentItem(), QString())) {
        const QString text = item->property("text").toString();
        if (text != QStringLiteral("Nothing currently playing") && !text.startsWith(QStringLiteral("Press Ctrl + F")))
            continue;
        const QRectF rect = item->mapRectToScene(item->boundingRect());
        EXPECT_TRUE(window.contains(rect)) << text.toStdString();
        EXPECT_NEAR(rect.center().x(), window.center().x(), 2.0) << text.toStdString();
        EXPECT_GT(share(idle, rect.toRect(), isLight), 0.02) << text.toStdString();
        ++centredTexts;
    }
    // Exactly two matches means neither text is missing nor duplicated.
    EXPECT_EQ(centredTexts, 2);
}

TEST_F(DisplaysWindowTest, ARowOpensItsChannelOnceAndRemoveAsksFirst)
{
    ASSERT_TRUE(waitUntil([&] { return shownChannels().size() == 3; }));
    QList<QQuickItem *> rows = itemsNamed(displays->contentItem(), QStringLiteral("channelName"));
    // With the sorted order alpha, Beta, Screen 10, index 1 is "Beta".
    click(rows.at(1)); // "Beta"
    ASSERT_EQ(manager.windowCount(), 1);
    QQuickWindow *beta = screenWindow(0);
    EXPECT_TRUE(waitUntil([&] { return beta->title() == QStringLiteral("ORVANE: Beta"); }));

    // The displays window is activated again so the click reaches it rather than the new screen
    // window.
    displays->requestActivate();
    click(rows.at(1));
    EXPECT_EQ(manager.windowCount(), 1); // brought forward, not opened twice
    EXPECT_EQ(manager.screenIndex(), 1);

    // Remove "alpha": the alert asks; Cancel keeps it, Remove removes it.
    displays->requestActivate();
    QList<QQuickItem *> links = itemsNamed(displays->contentItem(), QStringLiteral("removeLink"));
    // Index 0 is alpha's link under the same sorted order.
    click(links.at(0));
    ASSERT_TRUE(waitUntil([&] { return scene->app().isAlertShowing(); }));
    QQuickItem *cancel = nullptr;
    // The loop keeps the last visible "Cancel" among the secondary buttons; the wait repeats until
    // one exists.
    ASSERT_TRUE(waitUntil([&] {
        const auto buttons = itemsNamed(displays->contentItem(), QStringLiteral("alertSecondaryButton"));
        for (QQuickItem *b : buttons)
            if (b->isVisible() && b->property("text").toString() == QStringLiteral("Cancel"))
                cancel = b;
        return cancel != nullptr;
    }));
    screenshot(displays, QStringLiteral("remove-display-alert"));
    click(cancel);
    EXPECT_TRUE(waitUntil([&] { return !scene->app().isAlertShowing(); }));
    EXPECT_EQ(coordinator().count(), 3);

    // The link is looked up afresh rather than reusing the earlier list.
    click(itemsNamed(displays->contentItem(), QStringLiteral("removeLink")).at(0));
    ASSERT_TRUE(waitUntil([&] { return scene->app().isAlertShowing(); }));
    QQuickItem *remove = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto buttons = itemsNamed(displays->contentItem(), QStringLiteral("alertPrimaryButton"));
        for (QQuickItem *b : buttons)
            if (b->isVisible() && b->property("text").toString() == QStringLiteral("Remove"))
                remove = b;
        return remove != nullptr;
    }));
    click(remove);
    // Only "alpha" is gone; the other two keep their order.
    EXPECT_TRUE(waitUntil([&] { return shownChannels() == QStringList{"Beta", "Screen 10"}; }));
}
