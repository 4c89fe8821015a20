// The web engine stays down while a screen shows only pictures and videos, and comes up
// with the first page.
#include "ui/ViewsWindowSupport.h"

#include "media/FileManager.h"
#include "media/views/MediaUrlScheme.h"
#include "platform/UserDefaults.h"
#include "playback/AppDisplaySettings.h"
#include "playback/CommandView.h"
#include "playback/CommandViewWindow.h"
#include "support/ImageBytes.h"
#include "support/MediaCache.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace CorePlaylist;
using QuillonTest::saveToCache;
using ViewsTest::Probe;

namespace {

// The web engine's helper processes that this process has started.
int webEngineChildren()
{
    int count = 0;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the parent follows the state after the last ')'.
        const QString text = QString::fromLatin1(stat.readAll());
        const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.size() < 2 || fields.at(1) != self)
            continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains("QtWebEngineProcess"))
            ++count;
    }
    return count;
}

PlaylistNftViewData item(const QString &contract, const QString &token)
{
    return PlaylistNftViewData(QStringLiteral("playlist"), contract, token, QString(), QString(),
                               Platform::UrlText(QStringLiteral("https://art.example/m/") + token), std::nullopt,
                               std::nullopt, PlayStyle::duration(60, false), false, false);
}

} // namespace

TEST(WebEngineStart, ComesWithTheFirstPageNotWithPicturesOrVideos)
{
    registerViewQmlTypes();
    Platform::UserDefaults::standard().removeAll();
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    const QColor green(0, 255, 0);
    QTemporaryDir media;
    QImage picture(320, 180, QImage::Format_RGB32);
    picture.fill(red);
    const QString video = media.filePath("clip.mp4");
    ASSERT_TRUE(ViewsTest::makeVideo(video, "blue", "blue"));
    saveToCache("0xstart", "1", QuillonTest::encodeImage(picture), "png", CoreAsset::FileType::Identifier::image);
    saveToCache("0xstart", "2", QuillonTest::readFile(video), "mp4", CoreAsset::FileType::Identifier::video);
    saveToCache("0xstart", "3", "<!DOCTYPE html><html><body style='margin:0;background:rgb(0,255,0)'></body></html>",
                "html", CoreAsset::FileType::Identifier::html);

    AppDisplaySettings settings(0);
    ViewsTest::QmlWindow screen = ViewsTest::makeWindow(CommandViewTest::windowQml(), {{"testSettings", &settings}});
    ASSERT_TRUE(screen.window) << screen.errors.toStdString();
    QObject *commandView = screen.root->property("commandView").value<QObject *>();
    ASSERT_TRUE(commandView);

    const struct { const char *token; QColor colour; const char *name; } pictures[] = {
        {"1", red, "still"},
        {"2", blue, "video"},
    };
    for (const auto &shown : pictures) {
        commandView->setProperty("command", QVariant::fromValue(item("0xstart", shown.token)));
        QImage shot;
        EXPECT_TRUE(ViewsTest::waitForProbes(screen.window, {{{320, 180}, shown.colour}}, 30000, &shot)) << shown.name;
        ViewsTest::keepScreenshot(shot, QStringLiteral("engine-start-") + QLatin1String(shown.name));
    }
    EXPECT_FALSE(CoreAsset::MediaScheme::handlerInstalled());
    EXPECT_EQ(webEngineChildren(), 0);

    commandView->setProperty("command", QVariant::fromValue(item("0xstart", "3")));
    QImage shot;
    EXPECT_TRUE(ViewsTest::waitForProbes(screen.window, {{{320, 180}, green}}, 30000, &shot));
    ViewsTest::keepScreenshot(shot, QStringLiteral("engine-start-page"));
    EXPECT_TRUE(CoreAsset::MediaScheme::handlerInstalled());
    EXPECT_GT(webEngineChildren(), 0);
}
