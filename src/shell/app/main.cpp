#include "media/views/GraphicsPath.h"
#include "media/views/MediaQml.h"
#include "platform/AllocatorBounds.h"
#include "shell/AppIdentity.h"
#include "shell/CommandLine.h"
#include "shell/Scene.h"
#include "shell/SingleInstance.h"
#include "ui/Color.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QtWebEngineQuick/QtWebEngineQuick>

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

    CoreAsset::registerUrlSchemes();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    Orvane::applyApplicationIdentity();
    CoreAsset::chooseGraphicsPath();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    UI::Color::applyDarkPalette();

    Orvane::Scene scene;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &scene.windowManager(),
                     &Orvane::WindowManager::closeAllWindows);
    if (!scene.load())
        return 1;
    QObject::connect(&instance, &Orvane::SingleInstance::activationRequested, &scene, &Orvane::Scene::raiseDisplaysWindow);
    instance.listen();
    return app.exec();
}
