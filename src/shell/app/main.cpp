#include "foundation/Logs/Log.h"
#include "media/views/GraphicsPath.h"
#include "media/views/MediaQml.h"
#include "media/views/WebEngineStart.h"
#include "platform/AllocatorBounds.h"
#include "platform/BuildSettings.h"
#include "platform/UserDefaults.h"
#include "shell/AppIdentity.h"
#include "shell/CommandLine.h"
#include "shell/Scene.h"
#include "shell/SingleInstance.h"
#include "shell/TerminationSignals.h"
#include "shell/UserSettingsReport.h"
#include "ui/Color.h"

#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QQuickStyle>
#include <QtWebEngineQuick/QtWebEngineQuick>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quillon"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLON_VERSION));
    // Read before any GUI object exists, so that --help and --version need no display.
    const Orvane::CommandLine commandLine = Orvane::CommandLine::parse(argc, argv);
    if (commandLine.exitsAtOnce())
        return commandLine.report();
    // Before any thread starts, so that every allocator pool is made under the bound.
    Platform::boundAllocator();
    Orvane::SingleInstance instance;
    if (!instance.tryLock())
        return instance.handOverToRunningCopy(argc, argv);
    // Problems with the start go to standard error at once and to the log once it exists (a
    // start at login has no terminal); the settings of the build print theirs as they are read.
    QStringList startProblems;
    if (!instance.lockProblem().isEmpty()) {
        startProblems.append(instance.lockProblem());
        std::fprintf(stderr, "%s\n", qPrintable(instance.lockProblem()));
    }
    if (const QString unread = Orvane::watchUserSettings(Platform::UserDefaults::standard()); !unread.isEmpty()) {
        startProblems.append(unread);
        std::fprintf(stderr, "%s\n", qPrintable(unread));
    }
    startProblems.append(Platform::BuildSettings::shared().problems());
    if (const QString noDisplay = commandLine.displayProblem(QProcessEnvironment::systemEnvironment());
        !noDisplay.isEmpty()) {
        std::fputs(qPrintable(noDisplay), stderr);
        return Orvane::CommandLine::kNoDisplayExitCode;
    }
    // The web engine itself starts with the first web page.
    if (const QString problem = CoreAsset::WebEngineStart::prepare(); !problem.isEmpty())
        startProblems.append(problem);
    for (const QString &problem : std::as_const(startProblems))
        Logs::Log::writeLog(problem, Logs::Log::Level::warning());

    CoreAsset::registerUrlSchemes();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    Orvane::applyApplicationIdentity();
    CoreAsset::chooseGraphicsPath();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    UI::Color::applyDarkPalette();

    // A session manager's SIGTERM and a terminal's Ctrl+C end the application as its quit
    // command does (one that comes during the start is handled once the event loop runs); a
    // second one ends the process at once.
    Orvane::TerminationSignals terminationSignals;
    if (!terminationSignals.install())
        Logs::Log::writeLog(QStringLiteral("Termination signals are not handled: %1").arg(terminationSignals.problem()),
                            Logs::Log::Level::warning());

    Orvane::Scene scene;
    // Once the quit runs, however it began, a signal cannot start it again: SIGTERM and SIGINT
    // take their default actions, so that they end a quit that hangs.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &terminationSignals,
                     &Orvane::TerminationSignals::uninstall);
    // A change that could not be saved when it was made goes to the file if it can be written
    // by now, before the windows close (the quit command has tried once already; this is for an
    // event loop that ends otherwise).
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app,
                     [] { Platform::UserDefaults::standard().saveUnsavedChanges(); });
    // However the event loop ends, the screen windows and their pages go before the QML
    // engine and the application object (the scene's end).
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &scene.windowManager(),
                     &Orvane::WindowManager::shutDown);
    if (!scene.load())
        return 1;
    QObject::connect(&terminationSignals, &Orvane::TerminationSignals::received, &scene, [&scene](int signalNumber) {
        Logs::Log::writeLog(
            QStringLiteral("Received %1, quitting.").arg(Orvane::TerminationSignals::name(signalNumber)),
            Logs::Log::Level::info());
        scene.app().quit();
    });
    QObject::connect(&instance, &Orvane::SingleInstance::activationRequested, &scene, &Orvane::Scene::raiseDisplaysWindow);
    instance.listen();
    return app.exec();
}
