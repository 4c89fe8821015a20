// End to end, as a person uses Quillon: against the local channel server, pair a screen by
// typing the channel's name, watch the first artwork, a fade and the next artwork, use the
// menu commands by their keys from the screen and from "My Displays", close the screen (the
// server sees its stream end), start again and find the channel still paired.
#include "shell/Scene.h"
#include "ui/Color.h"

#include "ShellWindowSupport.h"
#include "ui/ViewsWindowSupport.h"
#include "support/TestEnvironment.h"

#include "media/views/MediaUrlScheme.h"
#include "platform/BuildSettings.h"
#include "platform/UserDefaults.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Orvane;
using namespace ShellWindowTest;
using Authentication::ChannelAuthenticationCoordinator;

namespace {

constexpr int kItemSeconds = 12;

// The local channel server, run as its own process as `scripts/run` runs it.
class ChannelServerProcess
{
public:
    bool start()
    {
        m_process.setProgram(QuillonTest::binaryPath(QStringLiteral("tools/channel-server/channel-server")));
        m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--media"),
                                m_media.filePath(QStringLiteral("media")), QStringLiteral("--keepalive-ms"),
                                QStringLiteral("1000")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(30000))
            return false;
        const QRegularExpression originPattern(QStringLiteral("(http://127\\.0\\.0\\.1:\\d+)/v1/channel/demo"));
        QByteArray output;
        const bool ready = QTest::qWaitFor(
            [&] {
                output += m_process.readAllStandardOutput();
                const auto match = originPattern.match(QString::fromUtf8(output));
                if (match.hasMatch())
                    m_origin = match.captured(1);
                return !m_origin.isEmpty() || m_process.state() == QProcess::NotRunning;
            },
            120000);
        return ready && !m_origin.isEmpty();
    }

    ~ChannelServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString origin() const { return m_origin; }

    // A control request; the answer is the channel's state.
    QJsonObject control(const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        QNetworkRequest request(QUrl(m_origin + QStringLiteral("/control/") + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply *reply =
            m_network.sendCustomRequest(request, method, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson());
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject state = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return state;
    }

    int openStreams() { return control("GET", QStringLiteral("demo")).value(QStringLiteral("openStreams")).toInt(-1); }

private:
    QTemporaryDir m_media;
    QProcess m_process;
    QString m_origin;
    QNetworkAccessManager m_network;
};

class EndToEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        UI::Color::applyDarkPalette();
        server = new ChannelServerProcess();
        ASSERT_TRUE(server->start()) << "the channel server did not start";
        qputenv("QUILLON_ORVANE_API_BASE", server->origin().toUtf8());
        Platform::BuildSettings::shared().reload();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    // The demo channel restarted with its two pictures, so the run knows what plays when.
    static void restartDemoWithPictures()
    {
        const QJsonArray items = server->control("GET", QStringLiteral("demo")).value(QStringLiteral("items")).toArray();
        ASSERT_GE(items.size(), 2);
        server->control("PUT", QStringLiteral("demo"),
                        QJsonObject{{QStringLiteral("items"), QJsonArray{items.at(0), items.at(1)}},
                                    {QStringLiteral("itemDuration"), kItemSeconds}});
    }

    static ChannelServerProcess *server;
};

ChannelServerProcess *EndToEnd::server = nullptr;

QString titleOnScreen(ContentView *root)
{
    const auto &command = root->playlistViewModel()->command();
    return command ? command->title : QString();
}

} // namespace

TEST_F(EndToEnd, PairPlayFadeCommandsCloseAndRestart)
{
    Platform::UserDefaults::standard().removeAll();
    ChannelAuthenticationCoordinator::shared().setPairedChannels({});
    restartDemoWithPictures();

    auto manager = std::make_unique<WindowManager>();
    auto scene = std::make_unique<Scene>(*manager, ChannelAuthenticationCoordinator::shared());
    ASSERT_TRUE(scene->load());
    QQuickWindow *displays = scene->displaysWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(displays));

    // Pair a new screen by typing the channel's name.
    click(itemNamed(displays, QStringLiteral("addDisplayButton")));
    ASSERT_EQ(manager->windowCount(), 1);
    auto *screen = qobject_cast<QQuickWindow *>(manager->windows().constFirst());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
    QQuickItem *field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = itemNamed(screen, QStringLiteral("channelField"))) != nullptr; }));
    ASSERT_TRUE(waitForKeyboardFocus(field));
    ASSERT_TRUE(typeText(field, QStringLiteral("demo")));
    ASSERT_TRUE(pressKey(field, Qt::Key_Return));
    ASSERT_TRUE(waitUntil([&] { return screen->title() == QStringLiteral("ORVANE: demo"); }));
    EXPECT_TRUE(waitUntil([&] { return server->openStreams() == 1; }));
    ContentView *root = manager->hostingView(screen)->rootView();

    // The first artwork comes up from under the cover.
    ASSERT_TRUE(waitUntil([&] { return titleOnScreen(root) == QStringLiteral("Aurora Study"); }, 30000));
    QQuickItem *cover = itemNamed(screen, QStringLiteral("cover"));
    ASSERT_NE(cover, nullptr);
    ASSERT_TRUE(waitUntil([&] { return cover->opacity() < 0.02; }, 30000));
    // The picture decodes asynchronously: wait for it to be drawn.
    EXPECT_TRUE(ViewsTest::waitForScreen(
        screen,
        [](const QImage &shown) {
            return share(shown, shown.rect(), isBlack) < 0.5 ? QString() : QStringLiteral("mostly black");
        },
        30000))
        << "the artwork should fill the screen";
    const QImage first = screenshot(screen, QStringLiteral("playing-screen"));
    EXPECT_LT(share(first, first.rect(), isBlack), 0.5) << "the artwork should fill the screen";

    // Before the item's time is up the cover fades in; the next artwork then fades up.
    double highest = cover->opacity();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { highest = std::max(highest, cover->opacity()); });
    sampler.start(40);
    ASSERT_TRUE(waitUntil([&] { return titleOnScreen(root) == QStringLiteral("Tiles in Blue"); }, 30000));
    EXPECT_GT(highest, 0.95) << "the screen should go black between the two works";
    ASSERT_TRUE(waitUntil([&] { return cover->opacity() < 0.02; }, 30000));
    sampler.stop();
    const QImage firstShown = first.convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(ViewsTest::waitForScreen(
        screen,
        [&](const QImage &shown) {
            if (share(shown, shown.rect(), isBlack) >= 0.5)
                return QStringLiteral("mostly black");
            return shown != firstShown ? QString() : QStringLiteral("still the first artwork");
        },
        30000));
    const QImage second = screenshot(screen, QStringLiteral("next-artwork"));
    EXPECT_LT(share(second, second.rect(), isBlack), 0.5);
    EXPECT_NE(first, second);
    // Pictures only so far: the web engine has not been brought up. The screen's item view
    // works without light mode.
    EXPECT_FALSE(CoreAsset::MediaScheme::handlerInstalled());
    QQuickItem *commandView = itemNamed(screen, QStringLiteral("commandView"));
    ASSERT_NE(commandView, nullptr);
    EXPECT_FALSE(commandView->property("lightMode").toBool());

    // The "Display" commands by their keys, from the screen window itself. They are shortcuts
    // of the whole application, so each key waits for the window it is meant to come from to
    // be the active one, whichever item has the focus there.
    CorePlaylist::AppDisplaySettings *settings = root->displaySettings();
    const auto anyFocus = [] { return true; };
    ASSERT_TRUE(pressKey(screen, anyFocus, Qt::Key_R, Qt::ControlModifier));
    ASSERT_TRUE(waitUntil([&] { return settings->rotationAngle() == 90.0; }));
    ASSERT_TRUE(pressKey(screen, anyFocus, Qt::Key_T, Qt::ControlModifier));
    ASSERT_TRUE(waitUntil([&] { return settings->isTitleCardsEnabled(); }));
    QTest::qWait(500);
    const QImage titled = screenshot(screen, QStringLiteral("title-card-rotated"));
    ASSERT_TRUE(pressKey(screen, anyFocus, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
    ASSERT_TRUE(waitUntil([&] { return !settings->isTitleCardExternalUrlEnabled(); }));
    ASSERT_TRUE(pressKey(screen, anyFocus, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier));
    ASSERT_TRUE(waitUntil([&] { return settings->titleCardRotationAngle() == 90.0; }));

    ASSERT_TRUE(pressKey(screen, anyFocus, Qt::Key_F, Qt::ControlModifier));
    EXPECT_TRUE(waitUntil([&] { return screen->visibility() == QWindow::FullScreen; }));
    ASSERT_TRUE(pressKey(screen, anyFocus, Qt::Key_F, Qt::ControlModifier));
    EXPECT_TRUE(waitUntil([&] { return screen->visibility() == QWindow::Windowed; }));

    ASSERT_TRUE(pressKey(screen, anyFocus, Qt::Key_C, Qt::ControlModifier));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    ASSERT_TRUE(pressKey(screen, anyFocus, Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // From "My Displays" the commands reach the screen window behind it.
    ASSERT_TRUE(pressKey(displays, anyFocus, Qt::Key_R, Qt::ControlModifier));
    EXPECT_TRUE(waitUntil([&] { return settings->rotationAngle() == 180.0; }));
    EXPECT_NE(displays->visibility(), QWindow::FullScreen);

    // Closing the screen ends its stream.
    screen->close();
    EXPECT_TRUE(waitUntil([&] { return server->openStreams() == 0; }));
    EXPECT_EQ(manager->windowCount(), 0);

    // A new start reads the paired channel back from the user's settings file.
    scene.reset();
    manager = std::make_unique<WindowManager>();
    Platform::UserDefaults settingsFile(Platform::UserDefaults::standard().fileName());
    ChannelAuthenticationCoordinator nextRun(settingsFile);
    EXPECT_EQ(nextRun.channelNames(), QStringList{QStringLiteral("demo")});
    scene = std::make_unique<Scene>(*manager, nextRun);
    ASSERT_TRUE(scene->load());
    displays = scene->displaysWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(displays));
    QQuickItem *row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = itemNamed(displays, QStringLiteral("channelName"))) != nullptr; }));
    EXPECT_EQ(row->property("text").toString(), QStringLiteral("demo"));
    click(row);
    ASSERT_EQ(manager->windowCount(), 1);
    EXPECT_TRUE(waitUntil([&] { return server->openStreams() == 1; }));
    // The screen index starts again at 0, and with it the display settings stored for it.
    EXPECT_EQ(manager->hostingView(manager->windows().constFirst())->rootView()->displaySettings()->rotationAngle(),
              180.0);
    scene.reset();
    EXPECT_TRUE(waitUntil([&] { return server->openStreams() == 0; }));
}

TEST_F(EndToEnd, TheProgramStartsAndAnnouncesItsUpdater)
{
    QProcess app;
    app.setProgram(QuillonTest::binaryPath(QStringLiteral("quillon")));
    app.start();
    ASSERT_TRUE(app.waitForStarted(30000));
    QByteArray output;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            output += app.readAllStandardOutput();
            return output.contains("Including sparkle") || app.state() == QProcess::NotRunning;
        },
        30000));
    QTest::qWait(2000);
    output += app.readAllStandardOutput();
    EXPECT_EQ(app.state(), QProcess::Running) << app.readAllStandardError().toStdString();
    EXPECT_EQ(output.count("Including sparkle"), 1);
    app.kill();
    app.waitForFinished(5000);
}
