// The application menu's update and login-item commands and the update alert, as QML
// views over the update checker and the login item, against a local update feed.
#include "shell/LoginItem.h"
#include "shell/QmlTypes.h"
#include "shell/UpdateCheck.h"
#include "shell/UpdateCheckQmlTypes.h"
#include "support/HttpTestServer.h"
#include "ui/Color.h"

#include "ShellWindowSupport.h"

#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using Orvane::LoginItem;
using Orvane::UpdateChecker;
using QuillonTest::HttpTestServer;
using QuillonTest::Response;

namespace {

QByteArray feed(const char *version)
{
    return QByteArray("<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
                      "<item><title>Release</title><link>https://quillon.example/releases/")
        + version + "</link><sparkle:version>" + version + "</sparkle:version></item></channel></rss>";
}

// The QML that load() compiles. The update command and the login-item button sit in the "appMenu"
// menu, and the alert belongs to the window. testUpdater and testLoginItem are context properties,
// set before the component is created.
const QByteArray menuWindow = R"(
import QtQuick
import QtQuick.Controls
import Quillon.Shell
import "qrc:/quillon/shell/qml"

ApplicationWindow {
    width: 640
    height: 420
    visible: true
    color: "black"
    menuBar: MenuBar {
        Menu {
            objectName: "appMenu"
            title: "Quillon"
            CheckForUpdatesView { updater: testUpdater }
            LoginItemButton { loginItem: testLoginItem }
        }
    }
    UpdateCheckAlert { updater: testUpdater }
}
)";

class UpdateMenuWindowTest : public ::testing::Test
{
protected:
    // Runs once, before any fixture. The types must be registered before load() compiles the
    // component's Quillon.Shell import.
    static void SetUpTestSuite()
    {
        UI::Color::applyDarkPalette();
        Orvane::registerQmlTypes();
        Orvane::registerUpdateCheckQmlTypes();
    }

    void SetUp() override
    {
        // The handler reads feedVersion on every request, so a test changes the next answer by
        // assigning feedVersion. The failure case later replaces this route with a fixed 500
        // response.
        server.route(QStringLiteral("/appcast.xml"), [this](const QuillonTest::Request &) {
            return Response::bytes(feed(feedVersion), "application/rss+xml");
        });
        // The running version is "1.0": a feed of "2.0" is newer, and a feed of "1.0" is up to
        // date.
        checker = std::make_unique<UpdateChecker>(server.qurl(QStringLiteral("/appcast.xml")), QStringLiteral("1.0"));
        // Records each URL the checker asks to open and reports success, so no browser starts and
        // the test can compare opened with what it expects.
        checker->setUrlOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }

    void load(LoginItem *loginItem)
    {
        engine = std::make_unique<QQmlEngine>();
        // Both properties are set before create(), so the views' bindings already see the updater
        // and the login item when the objects are built.
        engine->rootContext()->setContextProperty(QStringLiteral("testUpdater"), checker.get());
        engine->rootContext()->setContextProperty(QStringLiteral("testLoginItem"), loginItem);
        QQmlComponent component(engine.get());
        // The URL is the component's base for relative references and names it in error messages;
        // the source comes from the bytes given.
        component.setData(menuWindow, QUrl(QStringLiteral("qrc:/quillon/test/UpdateMenu.qml")));
        root.reset(component.create());
        // On failure the QML errors are printed with the assertion.
        ASSERT_TRUE(root) << component.errorString().toStdString();
        window = qobject_cast<QQuickWindow *>(root.get());
        ASSERT_TRUE(window);
        // Waits until the window is mapped, so later clicks and key presses reach it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 30000));
    }

    // Searches by objectName under root and returns null when nothing matches; callers assert on
    // that.
    QObject *menuItem(const QString &name) const { return root->findChild<QObject *>(name); }
    QQuickItem *item(const QString &name) const { return ShellWindowTest::itemNamed(window, name); }
    QObject *alert() const { return root->findChild<QObject *>(QStringLiteral("updateCheckAlert")); }
    // False both when no alert exists and when it is hidden.
    bool alertVisible() const { return alert() && alert()->property("visible").toBool(); }

    // A mouse click in the middle of an item, once it is shown.
    static void click(QObject *object)
    {
        // Only a QQuickItem can be clicked; any other object fails here.
        auto *target = qobject_cast<QQuickItem *>(object);
        ASSERT_TRUE(target);
        // Waits for a visible, laid-out item (nonzero width), so the click lands inside it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return target->isVisible() && target->width() > 0; }, 30000));
        ShellWindowTest::click(target);
    }

    // Opens the "Quillon" menu and chooses the item.
    void choose(QObject *menuItem)
    {
        QObject *menu = root->findChild<QObject *>(QStringLiteral("appMenu"));
        ASSERT_TRUE(menu);
        // Opens the menu through its QML open() method instead of clicking the menu bar.
        ASSERT_TRUE(QMetaObject::invokeMethod(menu, "open"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 30000));
        // The menu lays its items out before it draws: wait for a frame.
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        window->update();
        ASSERT_TRUE(frames.wait(30000));
        click(menuItem);
        // The test goes on only once the menu is hidden again after the click.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 30000));
    }

    // Local HTTP server whose routes answer the checker's requests.
    HttpTestServer server;
    const char *feedVersion = "2.0";
    std::unique_ptr<UpdateChecker> checker;
    QList<QUrl> opened;
    // Holds the autostart directory; it is removed with the fixture.
    QTemporaryDir config;
    // Declared before the QML so that it outlives the views bound to it.
    std::unique_ptr<LoginItem> loginItem;
    // Members are destroyed in reverse order, so root goes before the engine and the QML objects
    // never outlive it.
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> root;
    // Not owned: the same object as root, cast to a window.
    QQuickWindow *window = nullptr;
};

} // namespace

TEST_F(UpdateMenuWindowTest, CheckForUpdatesShowsANewerReleaseAndOpensItsPage)
{
    // The autostart directory lies in the temporary directory, so the test never writes to the
    // real login items.
    loginItem = std::make_unique<LoginItem>(config.filePath(QStringLiteral("autostart")), QStringLiteral("/usr/bin/quillon"));
    load(loginItem.get());
    QObject *command = menuItem(QStringLiteral("checkForUpdatesItem"));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->property("text").toString(), QStringLiteral("Check for Updates…"));
    EXPECT_TRUE(command->property("enabled").toBool());
    EXPECT_FALSE(alertVisible());

    choose(command);
    // Disabled at once after choosing, while the request is still in flight.
    EXPECT_FALSE(command->property("enabled").toBool()); // a check runs
    // feedVersion is "2.0" against the running "1.0".
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker->state() == UpdateChecker::UpdateAvailable; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alertVisible(); }, 30000));
    EXPECT_EQ(alert()->property("title").toString(), QStringLiteral("A New Version of Quillon Is Available"));
    EXPECT_EQ(item(QStringLiteral("updateCheckMessage"))->property("text").toString(),
              QStringLiteral("Quillon 2.0 is available; you have 1.0. Would you like to open its release page?"));
    EXPECT_FALSE(command->property("enabled").toBool()); // while the result is on screen
    QQuickItem *open = item(QStringLiteral("updateCheckOpenButton"));
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isVisible());
    EXPECT_TRUE(item(QStringLiteral("updateCheckLaterButton"))->isVisible());
    // The OK button belongs to the other outcomes.
    EXPECT_FALSE(item(QStringLiteral("updateCheckOkButton"))->isVisible());

    click(open);
    // Exactly one URL, the feed item's link.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://quillon.example/releases/2.0"))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertVisible(); }, 30000));
    // Closing the alert enables the command again.
    EXPECT_TRUE(command->property("enabled").toBool());

    // The same version again: up to date, with "OK" only.
    feedVersion = "1.0";
    choose(command);
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker->state() == UpdateChecker::UpToDate; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alertVisible(); }, 30000));
    EXPECT_EQ(alert()->property("title").toString(), QStringLiteral("Quillon Is Up to Date"));
    EXPECT_FALSE(item(QStringLiteral("updateCheckOpenButton"))->isVisible());
    QQuickItem *ok = item(QStringLiteral("updateCheckOkButton"));
    ASSERT_TRUE(ok && ok->isVisible());
    click(ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertVisible(); }, 30000));
    // Dismissing the alert returns the checker to Idle.
    EXPECT_EQ(checker->state(), UpdateChecker::Idle);
    // The up-to-date result opened nothing more.
    EXPECT_EQ(opened.size(), 1);

    // Escape closes a failure's alert and dismisses it.
    server.route(QStringLiteral("/appcast.xml"), Response::withStatus(500, "broken"));
    choose(command);
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker->state() == UpdateChecker::Failed && alertVisible(); }, 30000));
    EXPECT_EQ(item(QStringLiteral("updateCheckMessage"))->property("text").toString(),
              QStringLiteral("The update feed answered with HTTP status 500."));
    // Escape goes to the alert while it has the keyboard focus in the active window.
    QObject *failure = alert();
    // The lambda checks that the alert holds active focus, so Escape reaches the alert rather than
    // the window.
    ASSERT_TRUE(ShellWindowTest::pressKey(
        window, [failure] { return failure->property("activeFocus").toBool(); }, Qt::Key_Escape));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertVisible(); }, 30000));
    EXPECT_EQ(checker->state(), UpdateChecker::Idle);
    EXPECT_TRUE(command->property("enabled").toBool());
}

TEST_F(UpdateMenuWindowTest, LoginItemCommandFollowsTheStatusAtLaunch)
{
    const QString autostart = config.filePath(QStringLiteral("autostart"));
    // The login item's entry file inside the autostart directory.
    const QString entry = autostart + QStringLiteral("/quillon.desktop");
    loginItem = std::make_unique<LoginItem>(autostart, QStringLiteral("/usr/bin/quillon"));
    load(loginItem.get());
    QObject *command = menuItem(QStringLiteral("loginItemButton"));
    ASSERT_TRUE(command);
    // The directory holds no entry yet, so the command offers to add one.
    EXPECT_EQ(command->property("text").toString(), QStringLiteral("Add to login items..."));
    choose(command);
    EXPECT_TRUE(QFileInfo(entry).isFile());
    // The text still says "Add" after the entry is written: the command follows the status read at
    // launch, not the file's current state.
    EXPECT_EQ(command->property("text").toString(), QStringLiteral("Add to login items..."));
    // Destroys the window and its views while loginItem is still alive; the next line then
    // replaces loginItem.
    root.reset();

    // The next launch.
    loginItem = std::make_unique<LoginItem>(autostart, QStringLiteral("/usr/bin/quillon"));
    load(loginItem.get());
    command = menuItem(QStringLiteral("loginItemButton"));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->property("text").toString(), QStringLiteral("Remove from login items..."));
    choose(command);
    // Choosing "Remove" deletes the entry file.
    EXPECT_FALSE(QFileInfo::exists(entry));
}
