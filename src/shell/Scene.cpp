#include "shell/Scene.h"

#include "media/views/MpvLibrary.h"
#include "shell/FirstFrameReport.h"
#include "shell/QmlTypes.h"
#include "ui/Color.h"

#include <QQuickWindow>

namespace Orvane {

Scene::Scene(WindowManager &windowManager, Authentication::ChannelAuthenticationCoordinator &coordinator,
             QObject *parent)
    : QObject(parent)
    , m_windowManager(windowManager)
    , m_app(std::make_unique<QuillonApp>(windowManager, coordinator))
{
    registerQmlTypes();
    m_windowManager.setWindowFactory([this]() -> QWindow * {
        // Compiled with its whole tree of views at the first screen window, not before the
        // "My Displays" window has been drawn.
        if (!m_screenWindow) {
            m_screenWindow = std::make_unique<QQmlComponent>(
                &m_engine, QUrl(QStringLiteral("qrc:/quillon/shell/qml/ScreenWindow.qml")));
        }
        QObject *object = m_screenWindow->create();
        if (auto *window = qobject_cast<QQuickWindow *>(object)) {
            UI::Color::applyDarkPalette(window);
            return window;
        }
        qWarning("Screen window failed to load: %s", qPrintable(m_screenWindow->errorString()));
        delete object;
        return new QQuickWindow();
    });
}

Scene::~Scene()
{
    // Screen windows hold QML made by this engine: they go first.
    m_windowManager.closeAllWindows();
    m_windowManager.setWindowFactory({});
}

bool Scene::load()
{
    m_engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue<QObject *>(m_app.get())}});
    m_engine.load(QUrl(QStringLiteral("qrc:/quillon/shell/qml/MyDisplays.qml")));
    QQuickWindow *window = displaysWindow();
    if (!window)
        return false;
    UI::Color::applyDarkPalette(window);
    if (qEnvironmentVariableIsSet("QUILLON_REPORT_FIRST_FRAME"))
        reportFirstFrame(window);
    // Work that the first frame need not wait for starts once it is on screen.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(
        window, &QQuickWindow::frameSwapped, this,
        [once] {
            QObject::disconnect(*once);
            CoreAsset::MpvLibrary::preload();
        },
        Qt::QueuedConnection); // emitted on the render thread
    return true;
}

QQuickWindow *Scene::displaysWindow() const
{
    const QList<QObject *> roots = m_engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.constFirst());
}

void Scene::raiseDisplaysWindow()
{
    if (QQuickWindow *window = displaysWindow())
        WindowManager::showInFront(window);
}

} // namespace Orvane
