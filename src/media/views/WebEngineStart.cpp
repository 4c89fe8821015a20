/*
 * Keeps a terminal's Ctrl+C away from the web engine's zygote processes. prepare() finds the
 * process-group helper beside the running program and writes it into the engine's flag variable as
 * the zygote command prefix, so it must run before the engine reads its flags. start() later
 * brings the engine up with SIGINT blocked on the calling thread, and WebEngineStarter calls it
 * when QML creates one.
 */
#include "media/views/WebEngineStart.h"

#include "media/views/MediaUrlScheme.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <pthread.h>

#ifndef QUILLON_HELPER_LIBEXEC_DIR
#define QUILLON_HELPER_LIBEXEC_DIR "../libexec/quillon"
#endif

namespace CoreAsset::WebEngineStart {

namespace {

constexpr char flagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr char zygotePrefixSwitch[] = "--zygote-cmd-prefix";

} // namespace

QByteArray flagsWithZygoteHelper(const QByteArray &flags, const QString &helper)
{
    // The pattern also matches tabs and newlines, not just spaces.
    if (helper.isEmpty() || helper.contains(QRegularExpression(QStringLiteral("\\s"))))
        return flags;
    // Flags are split at single spaces. Both a bare "--zygote-cmd-prefix" and
    // "--zygote-cmd-prefix=gdb" count as already set, but "--zygote-cmd-prefixes" does not.
    for (const QByteArray &flag : flags.split(' ')) {
        if (flag == zygotePrefixSwitch || flag.startsWith(QByteArray(zygotePrefixSwitch) + '='))
            return flags;
    }
    // For example, "  --foo " becomes "--foo --zygote-cmd-prefix=<helper>", and empty flags give
    // the switch alone, with no leading space.
    QByteArray result = flags.trimmed();
    if (!result.isEmpty())
        result += ' ';
    return result + zygotePrefixSwitch + '=' + helper.toLocal8Bit();
}

QString findHelper(const QString &programDir)
{
    const QDir dir(programDir);
    // The program's own folder is tried before the libexec path, which is relative to it unless
    // the build defines another; the first executable file found is used.
    for (const QString &candidate : {dir.filePath(QString::fromLatin1(helperName)),
                                     dir.filePath(QStringLiteral(QUILLON_HELPER_LIBEXEC_DIR "/") +
                                                  QString::fromLatin1(helperName))}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return {};
}

QString prepare()
{
    // The link is resolved, so the helper is looked for beside the real binary, not beside a
    // symlink to it.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString helper = findHelper(QFileInfo(program).absolutePath());
    if (helper.isEmpty())
        return QStringLiteral("The web engine's helper %1 is not installed beside %2: a Ctrl+C while the "
                              "first web page starts can end the app.")
            .arg(QString::fromLatin1(helperName), program);
    const QByteArray flags = qgetenv(flagsVariable);
    const QByteArray withHelper = flagsWithZygoteHelper(flags, helper);
    // Here the helper is non-empty, so unchanged flags mean either that a prefix was already there
    // (nothing to report) or that the helper's path has white space.
    if (withHelper == flags)
        return flags.contains(zygotePrefixSwitch)
                   ? QString()
                   : QStringLiteral("The web engine's helper cannot be used from %1 (its path has white space): a "
                                    "Ctrl+C while the first web page starts can end the app.")
                         .arg(helper);
    qputenv(flagsVariable, withHelper);
    return {};
}

void start()
{
    // After the first call the handler is in place, so later calls, such as one from a second web
    // view's starter, return without touching the signal mask.
    if (MediaScheme::handlerInstalled())
        return;
    sigset_t interrupt;
    sigset_t previous;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
    // The first touch of the web profile starts the engine and its zygotes, synchronously.
    MediaScheme::installHandler();
    // The earlier mask is restored, not simply unblocked, so a SIGINT that was blocked before
    // stays blocked.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace CoreAsset::WebEngineStart

namespace CoreAsset {

WebEngineStarter::WebEngineStarter(QObject *parent)
    : QObject(parent)
{
    WebEngineStart::start();
}

} // namespace CoreAsset
