#pragma once

#include "pairing/ChannelAuthenticationCoordinator.h"
#include "shell/QuillonApp.h"
#include "shell/WindowManager.h"

#include <QObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <memory>

class QQuickWindow;

namespace Orvane {

// The application's scene: the QML engine, the application object and the "My Displays"
// window with its menu bar, and the factory of the screen windows. The program entry makes
// one; window tests make their own. Ending it closes every screen window first.
class Scene : public QObject
{
    Q_OBJECT
public:
    explicit Scene(WindowManager &windowManager = WindowManager::shared(),
                   Authentication::ChannelAuthenticationCoordinator &coordinator =
                       Authentication::ChannelAuthenticationCoordinator::shared(),
                   QObject *parent = nullptr);
    ~Scene() override;

    // Loads the "My Displays" window; false (with the errors logged) when QML fails to load.
    bool load();

    QuillonApp &app() { return *m_app; }
    WindowManager &windowManager() { return m_windowManager; }
    QQmlApplicationEngine &engine() { return m_engine; }
    // The "My Displays" window once loaded.
    QQuickWindow *displaysWindow() const;
    // Shows the "My Displays" window (again, if it was closed), raised and active.
    void raiseDisplaysWindow();

private:
    // Declared in this order so that the engine (and the window it loaded) ends before the
    // application object it shows, and the screen-window component before the engine.
    WindowManager &m_windowManager;
    std::unique_ptr<QuillonApp> m_app;
    QQmlApplicationEngine m_engine;
    std::unique_ptr<QQmlComponent> m_screenWindow;
};

} // namespace Orvane
