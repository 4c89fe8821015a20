#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace CoreAsset::WebEngineStart {

// The program that starts the web engine's zygotes in a process group of their own (built
// from src/shell/app/process_group.cpp).
inline constexpr char helperName[] = "quillon-process-group";

// The web engine's command-line flags (QTWEBENGINE_CHROMIUM_FLAGS) with its zygotes started
// through `helper`. Unchanged when the flags name a zygote prefix already (one set for a
// debugger stays), when there is no helper, or when its path has white space (the web engine
// splits both its flags and the prefix at spaces).
QByteArray flagsWithZygoteHelper(const QByteArray &flags, const QString &helper);

// The helper beside the program in `programDir` (a build) or in its libexec folder (an
// installation); empty when neither is there.
QString findHelper(const QString &programDir);

// Sets the web engine's flags so that its zygotes start out of reach of a terminal's Ctrl+C.
// Call once at the start, before QtWebEngineQuick::initialize() and before any thread
// starts. A problem that leaves the zygotes in the app's group is returned, for the log;
// empty when all is well.
QString prepare();

// Brings the web engine up, once, on the main thread: the web profile with our page scheme
// on it. SIGINT is blocked on this thread meanwhile, so that the zygotes it launches start
// with SIGINT blocked until they have left the app's process group (the helper drops a
// Ctrl+C that came before). The app's own handler takes a SIGINT on another thread.
void start();

} // namespace CoreAsset::WebEngineStart

namespace CoreAsset {

// QML type WebEngineStart: brings the web engine up (WebEngineStart::start) when it is made.
// A web view's QML file declares one before its WebEngineView, which would otherwise start
// the engine itself when it is made (QML makes objects in the order they are written).
class WebEngineStarter : public QObject
{
    Q_OBJECT
public:
    explicit WebEngineStarter(QObject *parent = nullptr);
};

} // namespace CoreAsset
