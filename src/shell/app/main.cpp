#include "media/views/GraphicsPath.h"
#include "media/views/MediaQml.h"
#include "shell/Scene.h"
#include "ui/Color.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QtWebEngineQuick/QtWebEngineQuick>

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quillon"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLON_VERSION));
    CoreAsset::registerUrlSchemes();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    CoreAsset::chooseGraphicsPath();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    UI::Color::applyDarkPalette();

    Orvane::Scene scene;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &scene.windowManager(),
                     &Orvane::WindowManager::closeAllWindows);
    if (!scene.load())
        return 1;
    return app.exec();
}
