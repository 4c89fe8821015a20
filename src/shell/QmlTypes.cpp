/*
 * Registers the QML types the shell needs, at most once per process: first the ahead-of-time
 * compiled QML units of four libraries, then the other libraries' own registrations, then the
 * shell's six C++ types in the shell's module, version 1.0.
 */
#include "shell/QmlTypes.h"

#include "shell/ChannelAuthenticationView.h"
#include "shell/ContentView.h"
#include "shell/HostingView.h"
#include "shell/QuillonApp.h"
#include "shell/ScreenContentView.h"
#include "shell/UpdateCheckQmlTypes.h"
#include "shell/WindowManager.h"
#include "playback/CommandView.h"
#include "ui/QmlTypes.h"

#include <QQmlEngine>

// The registries of the QML compiled ahead of time (cmake/Quillon.cmake), one per library
// with QML files. Calling them links the compiled units in and makes the engine use them.
int qInitResources_qmlcache_quillon_ui();
int qInitResources_qmlcache_quillon_media();
int qInitResources_qmlcache_quillon_playback();
int qInitResources_qmlcache_quillon_shell();

namespace Orvane {

void registerQmlTypes()
{
    // The flag is set before any work, so every later call returns at once.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qInitResources_qmlcache_quillon_ui();
    qInitResources_qmlcache_quillon_media();
    qInitResources_qmlcache_quillon_playback();
    qInitResources_qmlcache_quillon_shell();
    UI::registerQmlTypes();
    CorePlaylist::registerViewQmlTypes();
    registerUpdateCheckQmlTypes();
    const char *uri = "Quillon.Shell";
    const QString fromCpp = QStringLiteral("made by the application");
    // Uncreatable: QML can use instances handed over from C++, but declaring one in QML fails with
    // fromCpp as the reason.
    qmlRegisterUncreatableType<QuillonApp>(uri, 1, 0, "QuillonApp", fromCpp);
    qmlRegisterUncreatableType<WindowManager>(uri, 1, 0, "WindowManager", fromCpp);
    qmlRegisterUncreatableType<HostingView>(uri, 1, 0, "HostingView", fromCpp);
    qmlRegisterUncreatableType<ContentView>(uri, 1, 0, "ContentView", fromCpp);
    // Two QML names differ from their classes: ChannelAuthenticationView is
    // ChannelAuthenticationForm and ScreenContentView is ScreenContent.
    qmlRegisterUncreatableType<ChannelAuthenticationView>(uri, 1, 0, "ChannelAuthenticationForm", fromCpp);
    qmlRegisterUncreatableType<ScreenContentView>(uri, 1, 0, "ScreenContent", fromCpp);
}

} // namespace Orvane
