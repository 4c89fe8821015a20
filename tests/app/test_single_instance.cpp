// One running copy per settings folder: the lock, its take-over from a copy that died, and
// a later copy's request that the running one show itself.
#include "shell/SingleInstance.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

using Orvane::SingleInstance;

TEST(SingleInstance, OnlyOneCopyHoldsTheLockOfAFolder)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("config/Quillon"));
    auto first = std::make_unique<SingleInstance>(folder);
    ASSERT_TRUE(first->tryLock());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/quillon.lock")));

    SingleInstance second(folder);
    EXPECT_FALSE(second.tryLock());
    // Another settings folder is another user's copy.
    SingleInstance elsewhere(home.filePath(QStringLiteral("other/Quillon")));
    EXPECT_TRUE(elsewhere.tryLock());
    EXPECT_NE(elsewhere.serverName(), first->serverName());

    // Once the first copy has ended, the next one starts.
    first.reset();
    EXPECT_TRUE(second.tryLock());
}

// A lock that cannot be had for any reason but a living copy is not taken for a running
// copy: the program starts without it and says which file and why. (The tests run as root,
// so every case here stops root as well.)
TEST(SingleInstance, ALockThatCannotBeOpenedIsNotTakenForARunningCopy)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("Quillon"));
    const QString lock = folder + QStringLiteral("/quillon.lock");
    const struct
    {
        const char *name;
        std::function<void()> prepare;
        QString problem;
    } cases[] = {
        {"the lock file is a folder", [&] { ASSERT_TRUE(QDir().mkpath(lock + QStringLiteral("/inside"))); },
         QStringLiteral("Quillon cannot open its lock file %1 (Is a directory), so it starts without the lock").arg(lock)},
        {"the lock file is a link into nowhere",
         [&] {
             ASSERT_TRUE(QDir().mkpath(folder));
             ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("gone/quillon.lock")), lock));
         },
         QStringLiteral("Quillon cannot open its lock file %1 (No such file or directory)").arg(lock)},
        {"the settings folder is a file",
         [&] { QuillonTest::writeFile(folder, "not a folder"); },
         QStringLiteral("Quillon cannot make its settings folder %1, so it starts without its lock").arg(folder)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        c.prepare();
        SingleInstance instance(folder);
        EXPECT_TRUE(instance.tryLock());
        EXPECT_FALSE(instance.isLocked());
        EXPECT_TRUE(instance.lockProblem().startsWith(c.problem)) << instance.lockProblem().toStdString();
    }

    // A lock held by a living copy is no problem of this kind.
    QFile::remove(folder);
    QDir(folder).removeRecursively();
    SingleInstance running(folder);
    ASSERT_TRUE(running.tryLock());
    EXPECT_TRUE(running.lockProblem().isEmpty());
    SingleInstance later(folder);
    EXPECT_FALSE(later.tryLock());
    EXPECT_TRUE(later.lockProblem().isEmpty());
}

TEST(SingleInstance, ALockLeftByACopyThatDiedIsTakenOver)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("Quillon"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The lock file of a process that is gone (its id is beyond the largest one Linux gives).
    QuillonTest::writeFile(folder + QStringLiteral("/quillon.lock"),
                           "99999999\nquillon\n" + QHostInfo::localHostName().toUtf8() + "\n");
    SingleInstance instance(folder);
    EXPECT_TRUE(instance.tryLock());
}

TEST(SingleInstance, ACopyOfAnEarlierReleaseAndThisOneKeepOutOfEachOthersWay)
{
    // Earlier releases locked the same file with a QLockFile.
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("Quillon"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QLockFile earlier(folder + QStringLiteral("/quillon.lock"));
        earlier.setStaleLockTime(0);
        ASSERT_TRUE(earlier.tryLock(0));
        SingleInstance later(folder);
        EXPECT_FALSE(later.tryLock());
    }
    SingleInstance running(folder);
    ASSERT_TRUE(running.tryLock());
    QLockFile earlier(folder + QStringLiteral("/quillon.lock"));
    earlier.setStaleLockTime(0);
    EXPECT_FALSE(earlier.tryLock(0));
}

TEST(SingleInstance, ALaterCopyAsksTheRunningOneToShowItself)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("Quillon"));
    SingleInstance running(folder);
    ASSERT_TRUE(running.tryLock());
    ASSERT_TRUE(running.listen());
    QSignalSpy activations(&running, &SingleInstance::activationRequested);

    SingleInstance later(folder);
    ASSERT_FALSE(later.tryLock());
    EXPECT_TRUE(later.notifyRunningCopy());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations.size() == 1; }, 60000));

    // Anything but the request is ignored.
    QLocalSocket stranger;
    stranger.connectToServer(running.serverName());
    ASSERT_TRUE(stranger.waitForConnected(30000));
    stranger.write("raise everything\n");
    stranger.waitForBytesWritten(30000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, 60000));
    EXPECT_EQ(activations.size(), 1);

    // Without a running copy there is nobody to ask.
    SingleInstance alone(home.filePath(QStringLiteral("alone")));
    EXPECT_FALSE(alone.notifyRunningCopy(1000));
}
