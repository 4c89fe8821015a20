#include "platform/BuildSettings.h"
#include "platform/Clock.h"
#include "platform/NotificationBus.h"
#include "platform/UrlText.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using namespace Platform;

TEST(UserDefaults, RegisteredDefaultsAreReadButNeverWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.conf");
    {
        UserDefaults defaults(path);
        defaults.registerDefaults({{"rotationAngle0", 0.0}, {"isTitleCardsEnabled0", false}});
        EXPECT_EQ(defaults.doubleValue("rotationAngle0", -1), 0.0);
        EXPECT_FALSE(defaults.contains("rotationAngle0"));
        defaults.setValue("rotationAngle0", 90.0);
        defaults.setValue("isTitleCardsEnabled0", true);
    }
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.doubleValue("rotationAngle0"), 90.0);
    EXPECT_TRUE(reopened.boolValue("isTitleCardsEnabled0"));
    EXPECT_FALSE(reopened.contains("isTitleCardExternalUrlEnabled0"));
}

TEST(UserDefaults, DataIsToldApartFromText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kinds.conf");
    {
        UserDefaults defaults(path);
        defaults.setData("pairedChannels", QByteArray(R"([{"name":"demo"}])"));
        defaults.setValue("text", QStringLiteral("[{\"name\":\"demo\"}]"));
    }
    UserDefaults reopened(path);
    ASSERT_TRUE(reopened.data("pairedChannels").has_value());
    EXPECT_EQ(*reopened.data("pairedChannels"), QByteArray(R"([{"name":"demo"}])"));
    EXPECT_FALSE(reopened.string("pairedChannels").has_value());
    EXPECT_FALSE(reopened.data("text").has_value());
    EXPECT_TRUE(reopened.string("text").has_value());
    EXPECT_FALSE(reopened.data("missing").has_value());
}

TEST(UserDefaults, RemoveAllClearsStoredKeysOnly)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("reset.conf"));
    defaults.registerDefaults({{"isTitleCardExternalUrlEnabled1", true}});
    defaults.setValue("a", 1);
    defaults.setData("b", "x");
    defaults.setValue("isTitleCardExternalUrlEnabled1", false);
    defaults.removeAll();
    EXPECT_TRUE(defaults.allKeys().isEmpty());
    EXPECT_TRUE(defaults.boolValue("isTitleCardExternalUrlEnabled1"));
}

TEST(BuildSettings, CompiledDefaultsFileAndEnvironment)
{
    auto &settings = BuildSettings::shared();
    EXPECT_FALSE(settings.value("orvaneApiBase").isEmpty());
    EXPECT_EQ(settings.value("noSuchKey"), QString());
    EXPECT_EQ(BuildSettings::environmentName("orvaneApiBase"), "QUILLON_ORVANE_API_BASE");

    QTemporaryDir dir;
    QFile file(dir.filePath("override.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"orvaneApiBase": "http://127.0.0.1:1"})");
    file.close();
    qputenv("QUILLON_CONFIG", file.fileName().toUtf8());
    settings.reload();
    EXPECT_EQ(settings.value("orvaneApiBase"), "http://127.0.0.1:1");

    qputenv("QUILLON_ORVANE_API_BASE", "http://127.0.0.1:2");
    settings.reload();
    EXPECT_EQ(settings.value("orvaneApiBase"), "http://127.0.0.1:2");

    qunsetenv("QUILLON_ORVANE_API_BASE");
    qunsetenv("QUILLON_CONFIG");
    settings.reload();
    EXPECT_EQ(settings.value("orvaneApiBase"), "https://api.orvane.example");
}

TEST(NotificationBus, DeliversPostsFromWorkerThreadOnTheMainThread)
{
    QObject context;
    QThread *deliveredOn = nullptr;
    int count = 0;
    NotificationBus::defaultCenter().observe("fadeInItem_0", &context, [&] {
        deliveredOn = QThread::currentThread();
        ++count;
    });
    QThread *worker = QThread::create([] {
        NotificationBus::defaultCenter().post("fadeInItem_0");
        NotificationBus::defaultCenter().post("fadeInItem_1");
    });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(count, 0) << "delivery is queued, never inside post()";
    ASSERT_TRUE(QTest::qWaitFor([&] { return count >= 1; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(count, 1);
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}

TEST(NotificationBus, ObservationEndsWithItsContext)
{
    int count = 0;
    {
        QObject context;
        NotificationBus::defaultCenter().observe("x_0", &context, [&] { ++count; });
    }
    NotificationBus::defaultCenter().post("x_0");
    QCoreApplication::processEvents();
    EXPECT_EQ(count, 0);
}

TEST(UrlText, KeepsOriginalTextAndParts)
{
    const UrlText url("HTTPS://Example.org/a%20b/CLIP.MP4?x=1");
    EXPECT_EQ(url.text(), "HTTPS://Example.org/a%20b/CLIP.MP4?x=1");
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.pathExtension(), "MP4");
    EXPECT_EQ(url.lastPathComponent(), "CLIP.MP4");
    EXPECT_NE(UrlText("https://a.org/%7e"), UrlText("https://a.org/~"));
}

TEST(UrlText, TransportRule)
{
    struct Case { const char *url; bool allowed; };
    const Case cases[] = {
        {"https://example.org/x.png", true},
        {"http://example.org/x.png", false},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.5.0.1/x", true},
        {"http://localhost/x", true},
        {"http://[::1]:9/x", true},
        {"file:///etc/passwd", false},
        {"ftp://example.org/x", false},
        {"data:image/svg+xml,<svg/>", false},
        {"https:///nohost", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isAllowedRemoteUrl(QUrl(QString::fromUtf8(c.url))), c.allowed) << c.url;
    EXPECT_EQ(encodePathSegment("a b/c?d"), "a%20b%2Fc%3Fd");
}

TEST(Clock, ManualClockAdvances)
{
    ManualClock clock(QDateTime::fromSecsSinceEpoch(100, Qt::UTC));
    clock.advance(1500);
    EXPECT_EQ(clock.now().toMSecsSinceEpoch(), 101500);
}
