#include "pairing/AuthenticationError.h"
#include "pairing/Channel.h"
#include "pairing/ChannelAuthentication.h"
#include "pairing/ChannelAuthenticationCoordinator.h"
#include "pairing/PairedScreen.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtConcurrent>
#include <gtest/gtest.h>

using namespace Authentication;
using Platform::UserDefaults;

namespace {

class ChannelStore : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path = dir.filePath("defaults.conf");
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(path);

    std::vector<std::unique_ptr<UserDefaults>> views;

    // The settings file as a new process would see it (earlier objects stay alive).
    UserDefaults &reopened()
    {
        views.push_back(std::make_unique<UserDefaults>(path));
        return *views.back();
    }
};

} // namespace

TEST_F(ChannelStore, NoStoredListStartsEmptyAndWritesNothing)
{
    ChannelAuthenticationCoordinator coordinator(*defaults);
    EXPECT_TRUE(coordinator.pairedChannels().isEmpty());
    EXPECT_FALSE(reopened().contains("pairedChannels"));
}

TEST_F(ChannelStore, StoredListLoadsAndIsWrittenBackInCompactForm)
{
    defaults->setData("pairedChannels", R"([ {"name": "Lobby", "extra": 1}, {"name": "Lobby"}, {"name": ""} ])");
    ChannelAuthenticationCoordinator coordinator(reopened());
    EXPECT_EQ(coordinator.channelNames(), QStringList({"Lobby", "Lobby", ""}));
    EXPECT_EQ(reopened().data("pairedChannels"), QByteArray(R"([{"name":"Lobby"},{"name":"Lobby"},{"name":""}])"));
}

TEST_F(ChannelStore, UndecodableDataGivesEmptyListWrittenBack)
{
    const QList<QByteArray> cases = {"[1]", "{\"name\":\"a\"}", "not json", "[{\"name\":5}]", "[{\"title\":\"a\"}]", ""};
    for (const QByteArray &data : cases) {
        defaults->setData("pairedChannels", data);
        ChannelAuthenticationCoordinator coordinator(reopened());
        EXPECT_TRUE(coordinator.pairedChannels().isEmpty()) << data.constData();
        EXPECT_EQ(reopened().data("pairedChannels"), QByteArray("[]")) << data.constData();
    }
}

TEST_F(ChannelStore, ValueOfAnotherKindCountsAsNoneAndStaysUntilFirstPairing)
{
    defaults->setValue("pairedChannels", QStringLiteral("[{\"name\":\"text, not data\"}]"));
    ChannelAuthenticationCoordinator coordinator(reopened());
    EXPECT_TRUE(coordinator.pairedChannels().isEmpty());
    EXPECT_EQ(reopened().string("pairedChannels"), QStringLiteral("[{\"name\":\"text, not data\"}]"));

    ChannelAuthenticationCoordinator again(reopened());
    ChannelAuthentication authentication(std::nullopt, &again);
    authentication.authenticate("Hall").waitForFinished();
    EXPECT_EQ(reopened().data("pairedChannels"), QByteArray(R"([{"name":"Hall"}])"));
}

TEST_F(ChannelStore, EveryChangeIsPublishedOnceAndStoredAtOnce)
{
    ChannelAuthenticationCoordinator coordinator(*defaults);
    QSignalSpy changed(&coordinator, &ChannelAuthenticationCoordinator::pairedChannelsChanged);

    coordinator.append(" Gallery ");
    coordinator.append("Atrium");
    coordinator.append(" Gallery ");
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(ChannelAuthenticationCoordinator(reopened()).channelNames(),
              QStringList({" Gallery ", "Atrium", " Gallery "}));

    changed.clear();
    EXPECT_TRUE(coordinator.removeFirst(" Gallery "));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(ChannelAuthenticationCoordinator(reopened()).channelNames(), QStringList({"Atrium", " Gallery "}));

    EXPECT_FALSE(coordinator.removeFirst("Gallery")); // no trimming
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ChannelStore, NamesAreComparedAfterNfcNormalisation)
{
    const QString precomposed = QString::fromUtf8("Caf\u00e9");
    const QString decomposed = QString::fromUtf8("Cafe\u0301");
    EXPECT_EQ(Channel{precomposed}, Channel{decomposed});
    EXPECT_EQ(qHash(Channel{precomposed}), qHash(Channel{decomposed}));
    EXPECT_NE(Channel{"cafe"}, Channel{"Cafe"});

    ChannelAuthenticationCoordinator coordinator(*defaults);
    coordinator.append(decomposed);
    EXPECT_TRUE(coordinator.contains(precomposed));
    EXPECT_TRUE(coordinator.removeFirst(precomposed));
    EXPECT_TRUE(coordinator.pairedChannels().isEmpty());
}

TEST_F(ChannelStore, AuthenticationStartsFromTheWindowsChannelAndPairsByAppending)
{
    defaults->setData("pairedChannels", R"([{"name":"Lobby"}])");
    ChannelAuthenticationCoordinator coordinator(reopened());

    ChannelAuthentication opened(QStringLiteral("Lobby"), &coordinator);
    EXPECT_EQ(opened.state(), ChannelAuthentication::State::Authenticated);
    EXPECT_EQ(opened.channelName(), "Lobby");
    EXPECT_EQ(coordinator.count(), 1);

    ChannelAuthentication fresh(std::nullopt, &coordinator);
    EXPECT_EQ(fresh.state(), ChannelAuthentication::State::NotAuthenticated);
    EXPECT_FALSE(fresh.channel().has_value());
    QSignalSpy stateChanged(&fresh, &ChannelAuthentication::stateChanged);
    QSignalSpy succeeded(&fresh, &ChannelAuthentication::authenticationSucceeded);

    fresh.requestAuthentication("Lobby");
    EXPECT_EQ(stateChanged.count(), 1);
    ASSERT_EQ(succeeded.count(), 1);
    EXPECT_EQ(succeeded.at(0).at(0).toString(), "Lobby");
    EXPECT_TRUE(fresh.isAuthenticated());

    const auto result = fresh.authenticate("").result();
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.value().name, "");
    EXPECT_EQ(fresh.channelName(), "");
    EXPECT_EQ(reopened().data("pairedChannels"), QByteArray(R"([{"name":"Lobby"},{"name":"Lobby"},{"name":""}])"));
}

TEST_F(ChannelStore, AuthenticateFromAWorkerThreadRunsOnTheOwnersThread)
{
    ChannelAuthenticationCoordinator coordinator(*defaults);
    ChannelAuthentication authentication(std::nullopt, &coordinator);
    QThread *changedOn = nullptr;
    QObject::connect(&authentication, &ChannelAuthentication::stateChanged, &authentication,
                     [&] { changedOn = QThread::currentThread(); }, Qt::DirectConnection);

    QFuture<QFuture<ChannelAuthentication::AuthenticationResult>> outer =
        QtConcurrent::run([&] { return authentication.authenticate("Roof"); });
    outer.waitForFinished();
    QFuture<ChannelAuthentication::AuthenticationResult> inner = outer.result();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inner.isFinished(); }, 30000));
    ASSERT_TRUE(inner.result().isSuccess());
    EXPECT_EQ(changedOn, QThread::currentThread());
    EXPECT_EQ(coordinator.channelNames(), QStringList({"Roof"}));
}

TEST(AuthenticationError, TextsPerCase)
{
    const std::pair<AuthenticationError, QString> cases[] = {
        {AuthenticationError::requestFailureResponse("Display not found"), "Display not found"},
        {AuthenticationError::failedToMakeRequest(), "Failed to make registration request"},
        {AuthenticationError::malformedResponse(), "Received an unexpected response from the registration service"},
        {AuthenticationError::malformedFailureResponse(),
         "Received an unknown failure response from the registration service"},
        {AuthenticationError::malformedSuccessResponse(), "Received an unexpected result from the registration service"},
    };
    for (const auto &[error, text] : cases)
        EXPECT_EQ(error.localizedDescription(), text);
}

TEST(PairedScreen, JsonRoundTripAndEquality)
{
    const auto decode = [](const char *json) {
        return PairedScreen::fromJson(QJsonDocument::fromJson(json).object());
    };
    const auto unnamed = decode(R"({"connectionId":"c1","createdBy":"u","phrase":"blue fox","other":3})");
    ASSERT_TRUE(unnamed);
    EXPECT_FALSE(unnamed->name.has_value());
    EXPECT_FALSE(unnamed->toJson().contains("name"));
    EXPECT_EQ(unnamed->displayName(), "blue fox");
    EXPECT_FALSE(unnamed->toJson().contains("other"));

    const auto nullName = decode(R"({"connectionId":"c1","createdBy":"u","phrase":"blue fox","name":null})");
    ASSERT_TRUE(nullName);
    EXPECT_EQ(*nullName, *unnamed);

    const auto emptyName = decode(R"({"connectionId":"c1","createdBy":"u","phrase":"blue fox","name":""})");
    ASSERT_TRUE(emptyName);
    EXPECT_NE(*emptyName, *unnamed);
    EXPECT_NE(qHash(*emptyName), qHash(*unnamed));
    EXPECT_EQ(emptyName->displayName(), "");
    EXPECT_EQ(PairedScreen::fromJson(emptyName->toJson()), emptyName);

    for (const char *missing : {R"({"createdBy":"u","phrase":"p"})", R"({"connectionId":"c","phrase":"p"})",
                                R"({"connectionId":"c","createdBy":"u"})", R"({"connectionId":1,"createdBy":"u","phrase":"p"})"})
        EXPECT_FALSE(decode(missing).has_value()) << missing;
}
