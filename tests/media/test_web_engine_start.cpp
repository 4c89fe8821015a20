// How the web engine is told to start its zygotes through the process-group helper, and where
// the helper is found.
#include "media/views/WebEngineStart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace CoreAsset::WebEngineStart;

TEST(WebEngineStart, AddsTheHelperToTheWebEnginesFlagsOnlyWhereItCan)
{
    struct Case
    {
        QByteArray flags;
        QString helper;
        QByteArray expected;
    };
    const QString helper = QStringLiteral("/opt/q/bin/quillon-process-group");
    // Empty flags get the prefix alone, with no space before it, and flags that already end in a
    // space get it added directly after. A `--zygote-cmd-prefix` with no value still counts as the
    // user's own, and a helper path that is empty or holds a space leaves the flags as they were.
    const QList<Case> cases = {
        {"", helper, "--zygote-cmd-prefix=/opt/q/bin/quillon-process-group"},
        {"--enable-logging --v=1 ", helper, "--enable-logging --v=1 --zygote-cmd-prefix=/opt/q/bin/quillon-process-group"},
        // a prefix of the user's own (a debugger) stays
        {"--zygote-cmd-prefix=gdb --v=1", helper, "--zygote-cmd-prefix=gdb --v=1"},
        {"--v=1 --zygote-cmd-prefix", helper, "--v=1 --zygote-cmd-prefix"},
        // the web engine splits flags and prefixes at spaces
        {"--v=1", QStringLiteral("/home/a b/quillon-process-group"), "--v=1"},
        {"--v=1", QString(), "--v=1"},
    };
    // The flags are streamed into the failure message so that a failing case names itself.
    for (const Case &c : cases)
        EXPECT_EQ(flagsWithZygoteHelper(c.flags, c.helper), c.expected) << c.flags.constData();
}

TEST(WebEngineStart, FindsTheHelperBesideTheProgramOrInItsLibexecFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("bin")) && dir.mkpath(QStringLiteral("libexec/quillon")));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    // place writes an empty file and sets owner-only permissions; without ExeOwner, findHelper
    // passes it by. ASSERT_TRUE inside the lambda returns only from the lambda, not from the test.
    auto place = [](const QString &path, bool executable) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                       : QFile::ReadOwner | QFile::WriteOwner);
    };

    // Each step adds one file, so the expected result moves from empty, to the libexec copy, to
    // the copy in bin, which wins once both exist.
    EXPECT_TRUE(findHelper(bin).isEmpty());
    const QString installed = dir.filePath(QStringLiteral("libexec/quillon/quillon-process-group"));
    place(installed, false);
    EXPECT_TRUE(findHelper(bin).isEmpty()) << "a file that cannot run is no helper";
    place(installed, true);
    EXPECT_EQ(findHelper(bin), installed);
    const QString beside = dir.filePath(QStringLiteral("bin/quillon-process-group"));
    place(beside, true);
    EXPECT_EQ(findHelper(bin), beside) << "a build's own helper comes first";
}
