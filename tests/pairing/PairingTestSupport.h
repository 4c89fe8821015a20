#pragma once

#include "platform/BuildSettings.h"

#include <QFuture>
#include <QTest>
#include <gtest/gtest.h>

namespace PairingTest {

// Spins the event loop until the future finishes (a failed expectation after 10 s).
template<typename T>
T await(QFuture<T> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

// Sets (or, for a null value, unsets) a build setting through its environment variable.
inline void setBuildSetting(const QString &key, const QByteArray &value)
{
    const QByteArray name = Platform::BuildSettings::environmentName(key).toLatin1();
    if (value.isNull())
        qunsetenv(name.constData());
    else
        qputenv(name.constData(), value);
    Platform::BuildSettings::shared().reload();
}

} // namespace PairingTest
