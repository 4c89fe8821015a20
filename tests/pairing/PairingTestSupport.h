#pragma once

#include <QFuture>
#include <QTest>
#include <gtest/gtest.h>

namespace PairingTest {

// Spins the event loop until the future finishes (a failed expectation after 10 s).
template<typename T>
T await(QFuture<T> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

} // namespace PairingTest
