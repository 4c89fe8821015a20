// SIGTERM and SIGINT reach the event loop as a signal of the object, not as the end of the
// process; a signal ignored by whoever started the process stays ignored; the default actions
// come back with the object's end.
#include "shell/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using Orvane::TerminationSignals;

namespace {

void setAction(int signalNumber, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(signalNumber, &action, nullptr), 0);
}

bool hasDefaultAction(int signalNumber)
{
    struct sigaction current = {};
    return ::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
}

class TerminationSignalsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAction(SIGTERM, SIG_DFL);
        setAction(SIGINT, SIG_DFL);
    }
};

} // namespace

TEST_F(TerminationSignalsTest, EachSignalArrivesInTheEventLoopAndTheProcessGoesOn)
{
    TerminationSignals handler;
    ASSERT_TRUE(handler.install()) << handler.problem().toStdString();
    QSignalSpy received(&handler, &TerminationSignals::received);
    for (const auto &[signalNumber, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(name);
        received.clear();
        ASSERT_EQ(::raise(signalNumber), 0);
        EXPECT_EQ(received.count(), 0) << "nothing runs inside the signal handler";
        ASSERT_TRUE(received.wait(30000));
        ASSERT_EQ(received.count(), 1);
        EXPECT_EQ(received.at(0).at(0).toInt(), signalNumber);
        EXPECT_EQ(TerminationSignals::name(signalNumber), QString::fromLatin1(name));
    }
    // Two signals before the event loop runs are both delivered, in order.
    received.clear();
    ::raise(SIGINT);
    ::raise(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 2; }, 30000));
    EXPECT_EQ(received.at(0).at(0).toInt(), SIGINT);
    EXPECT_EQ(received.at(1).at(0).toInt(), SIGTERM);
}

TEST_F(TerminationSignalsTest, OneInstanceAtATimeAndItsEndRestoresTheDefaultActions)
{
    {
        TerminationSignals first;
        ASSERT_TRUE(first.install());
        EXPECT_FALSE(hasDefaultAction(SIGTERM));
        EXPECT_FALSE(hasDefaultAction(SIGINT));
        TerminationSignals second;
        EXPECT_FALSE(second.install());
        EXPECT_FALSE(second.problem().isEmpty());
    }
    EXPECT_TRUE(hasDefaultAction(SIGTERM));
    EXPECT_TRUE(hasDefaultAction(SIGINT));

    TerminationSignals again;
    ASSERT_TRUE(again.install()) << again.problem().toStdString();
    QSignalSpy received(&again, &TerminationSignals::received);
    ::raise(SIGTERM);
    ASSERT_TRUE(received.wait(30000));
}

TEST_F(TerminationSignalsTest, ASignalIgnoredAtStartStaysIgnored)
{
    setAction(SIGINT, SIG_IGN);
    {
        TerminationSignals handler;
        ASSERT_TRUE(handler.install());
        QSignalSpy received(&handler, &TerminationSignals::received);
        ::raise(SIGINT);
        ::raise(SIGTERM);
        // Both would be read from the socket at once, SIGINT first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() >= 1; }, 30000));
        ASSERT_EQ(received.count(), 1);
        EXPECT_EQ(received.at(0).at(0).toInt(), SIGTERM);
    }
    struct sigaction current = {};
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    setAction(SIGINT, SIG_DFL);
}
