// Device pairing keeps its token in a real Secret Service: run inside a D-Bus session with an
// unlocked keyring (scripts/test does so).
#include "PairingTestSupport.h"
#include "pairing/PairedDeviceAuthentication.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Authentication;
using Platform::UserDefaults;
using Device = PairedDeviceAuthentication;
using PairingTest::await;

namespace {

// Fixture with a fresh settings file in a temporary directory and a keyring service named after
// the process id and the test name. Members are built in declaration order, so dir exists before
// defaults takes a path inside it.
class DevicePairing : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.conf")};
    // One keyring service per test, so parallel test processes never share entries.
    SecretStore secrets{QStringLiteral("QuillonTest-%1-%2")
                            .arg(QCoreApplication::applicationPid())
                            .arg(::testing::UnitTest::GetInstance()->current_test_info()->name())};

    // Removes the keyring entry so that a later run under the same service name starts empty; the
    // settings file goes away with the temporary directory.
    void TearDown() override { await(secrets.remove(Device::kStorageKey)); }

    // Builds a device on the shared defaults and secrets, then runs the event loop for up to 30
    // seconds until its asynchronous load finishes. A timeout is recorded as a failure, but the
    // device is still returned.
    std::unique_ptr<Device> started()
    {
        auto device = std::make_unique<Device>(defaults, secrets);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !device->isLoading(); }, 30000));
        return device;
    }
};

} // namespace

TEST_F(DevicePairing, TokenGoesToTheKeyringAndSurvivesARestart)
{
    auto device = started();
    EXPECT_EQ(device->state(), Device::State::NotAuthenticated);

    // The string carries an extra field; the expected payload holds only address and token, so
    // unknown keys are ignored.
    const auto result = await(device->authenticate(R"({"address":"0xabc","token":"s3cret-token","extra":1})"));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.value(), (PairedDevicePayload{"0xabc", "s3cret-token"}));
    EXPECT_EQ(device->payload(), result.value());

    // The settings file holds the address only; the token is in the keyring.
    QFile file(defaults.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Checks the raw file bytes rather than one parsed key, so the token would be caught under any
    // key.
    EXPECT_FALSE(file.readAll().contains("s3cret-token"));
    EXPECT_EQ(defaults.data(Device::kStorageKey), QByteArray(R"({"address":"0xabc"})"));
    EXPECT_EQ(await(secrets.read(Device::kStorageKey)).secret, QStringLiteral("s3cret-token"));

    // A second device on the same stores stands in for a restart: it must rebuild the pairing from
    // the address in the settings and the token in the keyring.
    auto restarted = started();
    EXPECT_EQ(restarted->state(), Device::State::Authenticated);
    EXPECT_EQ(restarted->payload(), result.value());
}

TEST_F(DevicePairing, SignOutRemovesTheTokenAndTheAddress)
{
    auto device = started();
    await(device->authenticate(PairedDevicePayload{"0xdef", "token-2"}));
    ASSERT_TRUE(device->isAuthenticated());

    QFuture<void> removed = device->deauthenticate();
    EXPECT_EQ(device->state(), Device::State::NotAuthenticated); // at once
    await(removed);
    EXPECT_FALSE(defaults.contains(Device::kStorageKey));
    const auto read = await(secrets.read(Device::kStorageKey));
    EXPECT_FALSE(read.secret.has_value());
    // Reading a missing entry gives no secret and an empty error, which tells absence apart from a
    // keyring failure.
    EXPECT_TRUE(read.error.isEmpty());
    EXPECT_FALSE(started()->isAuthenticated());

    // Signing out with nothing stored changes nothing else.
    await(device->deauthenticate());
    EXPECT_FALSE(device->isAuthenticated());
}

TEST_F(DevicePairing, SignOutRightAfterPairingWins)
{
    auto device = started();
    // Both calls are made before either future is awaited, so the removal is requested while the
    // pairing's writes are still pending; the later call decides the final state in memory and in
    // both stores.
    QFuture<void> paired = device->authenticate(PairedDevicePayload{"0x1", "t1"});
    QFuture<void> removed = device->deauthenticate();
    await(paired);
    await(removed);
    EXPECT_FALSE(device->isAuthenticated());
    EXPECT_FALSE(defaults.contains(Device::kStorageKey));
    EXPECT_FALSE(await(secrets.read(Device::kStorageKey)).secret.has_value());
}

TEST_F(DevicePairing, RefusedKeyringWriteKeepsTheStoredPairing)
{
    await(started()->authenticate(PairedDevicePayload{"0xold", "old-token"}));
    const std::optional<QByteArray> storedBefore = defaults.data(Device::kStorageKey);
    ASSERT_TRUE(storedBefore);

    {
        // A store on the same service name whose writes fail with the given message, standing in
        // for a locked keyring.
        Device refused(defaults, SecretStore::refusing(secrets.service(), QStringLiteral("the keyring is locked")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isLoading(); }, 10000));
        await(refused.authenticate(PairedDevicePayload{"0xnew", "new-token"}));
        // This run goes on with the new pairing; the stored one stays whole.
        EXPECT_EQ(refused.payload(), (PairedDevicePayload{"0xnew", "new-token"}));
        // The settings still hold the old address, because the keyring refused the new token; the
        // stored address and the keyring token keep matching.
        EXPECT_EQ(defaults.data(Device::kStorageKey), storedBefore);
    }
    // Once the refusing device is gone, the real keyring still has the old token, and a restart
    // loads the old pair.
    EXPECT_EQ(await(secrets.read(Device::kStorageKey)).secret, QStringLiteral("old-token"));
    auto restarted = started();
    EXPECT_EQ(restarted->payload(), (PairedDevicePayload{"0xold", "old-token"}));

    // A write that the keyring takes replaces both.
    await(restarted->authenticate(PairedDevicePayload{"0xnew", "new-token"}));
    EXPECT_EQ(started()->payload(), (PairedDevicePayload{"0xnew", "new-token"}));
}

TEST_F(DevicePairing, BadAuthenticationStringsChangeNothing)
{
    auto device = started();
    await(device->authenticate(PairedDevicePayload{"0xkeep", "keep"}));
    // value_or("") only gives the comparison a value if nothing was stored.
    const QByteArray storedBefore = defaults.data(Device::kStorageKey).value_or("");

    // The first five fail as an invalid QR code: no token, a non-string token, JSON null, empty
    // text, and an array instead of an object. The last puts a lone surrogate before a valid
    // object and expects a different message.
    const std::pair<QString, QString> cases[] = {
        {R"({"address":"0x1"})", "Invalid QR code"},
        {R"({"address":"0x1","token":7})", "Invalid QR code"},
        {"null", "Invalid QR code"},
        {"", "Invalid QR code"},
        {R"(["0x1","t"])", "Invalid QR code"},
        {QString(QChar(0xD800)) + R"({"address":"0x1","token":"t"})", "Invalid authentication token"},
    };
    for (const auto &[text, description] : cases) {
        const auto result = await(device->authenticate(text));
        ASSERT_TRUE(result.isFailure()) << text.toStdString();
        EXPECT_EQ(result.error().localizedDescription(), description) << text.toStdString();
        // After each rejected string, the in-memory payload and the stored value must equal what
        // they were before the loop.
        EXPECT_EQ(device->payload(), (PairedDevicePayload{"0xkeep", "keep"}));
        EXPECT_EQ(defaults.data(Device::kStorageKey), storedBefore);
    }
}

TEST_F(DevicePairing, UnreadableStoredValueStartsUnpairedAndStays)
{
    // Text that is not JSON makes start-up treat the device as unpaired, and the bytes are left as
    // they are.
    defaults.setData(Device::kStorageKey, "not json");
    EXPECT_FALSE(started()->isAuthenticated());
    EXPECT_EQ(defaults.data(Device::kStorageKey), QByteArray("not json"));

    // An address without its token in the keyring is no pairing either.
    defaults.setData(Device::kStorageKey, R"({"address":"0xorphan"})");
    EXPECT_FALSE(started()->isAuthenticated());
}

TEST(PairedDevicePayload, TruncatedAddressAndErrors)
{
    // A 42-character address: "0x" plus 40 'a', with the last four replaced by "1234". Truncation
    // keeps the first six and the last four characters, giving "0xaaaa...1234".
    const QString address42 = "0x" + QString(40, 'a').replace(36, 4, "1234");
    EXPECT_EQ(PairedDevicePayload({address42, "t"}).truncatedAddress(), "0xaaaa...1234");
    // Lengths 41, 43 and 0 come back unchanged, so only exactly 42 characters are shortened.
    for (const QString &other : {QString(41, 'a'), QString(43, 'a'), QString()})
        EXPECT_EQ(PairedDevicePayload({other, "t"}).truncatedAddress(), other);

    // fromRawValue maps exact raw strings to kinds; the match is case sensitive, so the lowercase
    // form gives no value.
    EXPECT_EQ(Device::AuthenticationError::fromRawValue("Invalid QR code")->kind(),
              Device::AuthenticationError::Kind::FailedToDecodeAuthenticationPayload);
    EXPECT_EQ(Device::AuthenticationError::fromRawValue("notAuthenticated")->kind(),
              Device::AuthenticationError::Kind::NotAuthenticated);
    EXPECT_FALSE(Device::AuthenticationError::fromRawValue("invalid qr code").has_value());
}

TEST(AuthenticationCoordinator, PathGrowsAndShrinks)
{
    // The path acts as a stack: authenticate appends, deauthenticate drops the last entry, and
    // dropping from an empty path does nothing. Two appends and one drop leave only the first
    // payload.
    AuthenticationCoordinator coordinator;
    coordinator.deauthenticate(); // empty: nothing happens
    coordinator.authenticate({"0x1", "a"});
    coordinator.authenticate({"0x2", "b"});
    coordinator.deauthenticate();
    ASSERT_EQ(coordinator.depth(), 1);
    EXPECT_EQ(coordinator.path().first(), (PairedDevicePayload{"0x1", "a"}));
}
