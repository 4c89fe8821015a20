// SIGTERM and SIGINT reach the event loop as a signal of the object, not as the end of the
// process; a second one ends the process, as in a terminal program; a signal ignored by
// whoever started the process stays ignored; the default actions come back with the
// object's end.
#include "shell/TerminationSignals.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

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

TEST_F(TerminationSignalsTest, ASignalArrivesInTheEventLoopAndTheProcessGoesOn)
{
    for (const auto &[signalNumber, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(name);
        TerminationSignals handler;
        ASSERT_TRUE(handler.install()) << handler.problem().toStdString();
        QSignalSpy received(&handler, &TerminationSignals::received);
        ASSERT_EQ(::raise(signalNumber), 0);
        EXPECT_EQ(received.count(), 0) << "nothing runs inside the signal handler";
        ASSERT_TRUE(received.wait(30000));
        ASSERT_EQ(received.count(), 1);
        EXPECT_EQ(received.at(0).at(0).toInt(), signalNumber);
        EXPECT_EQ(TerminationSignals::name(signalNumber), QString::fromLatin1(name));
    }
}

// Run in a child process, which the second signal ends. The first signal is handed on and the
// process goes on; the second, of either kind, takes its default action, also before the
// event loop has run for the first, and also when the first has not been read yet.
TEST_F(TerminationSignalsTest, ASecondSignalEndsTheProcess)
{
    struct Case
    {
        int first;
        int second;
        bool eventLoopBetween;
        const char *name;
    };
    const Case cases[] = {
        {SIGINT, SIGINT, true, "Ctrl+C twice"},
        {SIGTERM, SIGINT, true, "SIGTERM, then Ctrl+C"},
        {SIGINT, SIGTERM, true, "Ctrl+C, then SIGTERM"},
        {SIGTERM, SIGTERM, false, "SIGTERM twice at once"},
    };
    // The child starts afresh rather than as a fork of this process and its threads; it
    // removes its own temporary home, which its end would leave behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                QDir(QuillonTest::homePath()).removeRecursively();
                TerminationSignals handler;
                if (!handler.install())
                    ::_exit(10);
                QSignalSpy received(&handler, &TerminationSignals::received);
                ::raise(c.first);
                if (c.eventLoopBetween) {
                    if (!received.wait(30000) || received.count() != 1 || received.at(0).at(0).toInt() != c.first)
                        ::_exit(11);
                }
                ::raise(c.second);
                ::_exit(12);
            },
            ::testing::KilledBySignal(c.second), "");
    }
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

    // uninstall() as well, and the next instance takes the signals again.
    TerminationSignals again;
    ASSERT_TRUE(again.install()) << again.problem().toStdString();
    again.uninstall();
    EXPECT_TRUE(hasDefaultAction(SIGTERM));
    EXPECT_TRUE(hasDefaultAction(SIGINT));
    ASSERT_TRUE(again.install()) << again.problem().toStdString();
    QSignalSpy received(&again, &TerminationSignals::received);
    ::raise(SIGTERM);
    ASSERT_TRUE(received.wait(30000));
    EXPECT_EQ(received.count(), 1);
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
        // The SIGTERM gave the signals their default actions back, but not the ignored one.
        EXPECT_TRUE(hasDefaultAction(SIGTERM));
        struct sigaction current = {};
        ASSERT_EQ(::sigaction(SIGINT, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_IGN);
    }
    struct sigaction current = {};
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    setAction(SIGINT, SIG_DFL);
}
