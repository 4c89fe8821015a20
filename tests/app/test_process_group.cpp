// The helper that starts the web engine's zygotes: the program it runs is in a process group
// of its own, and a SIGINT that was pending and blocked when it started (a Ctrl+C sent to the
// app's group while the app launched it) neither ends it nor reaches the program.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

constexpr char helper[] = QUILLON_PROCESS_GROUP;

struct Outcome
{
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString output;
};

// Runs the helper with `arguments`; with `pendingInterrupt` it starts as the web engine
// starts it while a Ctrl+C comes: SIGINT blocked, and one already sent to it.
Outcome run(const QStringList &arguments, bool pendingInterrupt)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (pendingInterrupt) {
        process.setChildProcessModifier([] {
            sigset_t interrupt;
            sigemptyset(&interrupt);
            sigaddset(&interrupt, SIGINT);
            sigprocmask(SIG_BLOCK, &interrupt, nullptr);
            kill(getpid(), SIGINT);
        });
    }
    process.start(QString::fromLatin1(helper), arguments);
    Outcome outcome;
    if (!process.waitForFinished(60000))
        return outcome;
    outcome.status = process.exitStatus();
    outcome.code = process.exitCode();
    outcome.output = QString::fromLocal8Bit(process.readAll());
    return outcome;
}

// A field of /proc/PID/status as a number (hexadecimal signal sets included).
quint64 statusField(const QString &status, const QString &name)
{
    const QRegularExpression line(QStringLiteral("^%1:\\s*([0-9a-fA-F]+)$").arg(name),
                                  QRegularExpression::MultilineOption);
    return line.match(status).captured(1).toULongLong(nullptr, 16);
}

} // namespace

TEST(ProcessGroup, RunsTheProgramInAGroupOfItsOwnWithoutAnInterruptThatCameBefore)
{
    // The shell reports on itself ($$ is the process the helper became): its stat line
    // (pid, then the process group as the fifth field), then its signal state.
    const QStringList report = {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                QStringLiteral("cat /proc/$$/stat; cat /proc/$$/status")};
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "with a pending SIGINT" : "without a signal");
        const Outcome outcome = run(report, pending);
        ASSERT_EQ(outcome.status, QProcess::NormalExit) << "the helper was ended by a signal";
        ASSERT_EQ(outcome.code, 0) << qPrintable(outcome.output);

        const QString stat = outcome.output.section(QLatin1Char('\n'), 0, 0);
        const QStringList fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        ASSERT_GE(fields.size(), 3) << qPrintable(stat);
        const qint64 pid = stat.section(QLatin1Char(' '), 0, 0).toLongLong();
        EXPECT_EQ(fields[2].toLongLong(), pid) << "not in a process group of its own";
        EXPECT_NE(fields[2].toLongLong(), static_cast<qint64>(getpgrp()));

        const quint64 interrupt = quint64(1) << (SIGINT - 1);
        for (const char *set : {"SigBlk", "SigIgn", "SigPnd", "ShdPnd"})
            EXPECT_EQ(statusField(outcome.output, QString::fromLatin1(set)) & interrupt, 0u)
                << set << ": SIGINT is not back to its default state";
    }
}

TEST(ProcessGroup, SaysWhatWentWrongWithItsArguments)
{
    struct Case
    {
        QStringList arguments;
        int code;
        QString inMessage;
    };
    const QList<Case> cases = {
        {{}, 2, QStringLiteral("usage: quillon-process-group PROGRAM")},
        {{QStringLiteral("/nonexistent/program")}, 127, QStringLiteral("cannot run /nonexistent/program")},
    };
    for (const Case &c : cases) {
        const Outcome outcome = run(c.arguments, false);
        EXPECT_EQ(outcome.status, QProcess::NormalExit);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_TRUE(outcome.output.contains(c.inMessage)) << qPrintable(outcome.output);
    }
}
