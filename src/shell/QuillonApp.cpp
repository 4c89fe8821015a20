/*
 * Backs the main window and the menus with state and commands, re-emitting the coordinator's and
 * window manager's change signals as its own notify signals. Display commands are queued on a
 * zero-delay timer and applied to whichever screen window is the target when it fires, reaching
 * that window's settings through the hosting view's root view. Opening URLs, ending the event loop
 * and removing keyring secrets go through replaceable function objects. Resetting and quitting
 * both end in endApplication, which saves pending settings, shuts down the window manager and then
 * calls the terminator.
 */
#include "shell/QuillonApp.h"

#include "foundation/Logs/Log.h"
#include "pairing/PairedDeviceAuthentication.h"
#include "platform/BuildSettings.h"
#include "platform/UserDefaults.h"
#include "shell/ShellLog.h"

#include <QCollator>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace Orvane {

using Authentication::Channel;
using Authentication::ChannelAuthenticationCoordinator;

namespace {

// Copied once, at construction, into m_sbscreen.
Authentication::PairedScreen builtInScreen()
{
    const Platform::BuildSettings &settings = Platform::BuildSettings::shared();
    Authentication::PairedScreen screen;
    screen.connectionId = settings.value(QStringLiteral("sbscreenConnectionId"));
    screen.createdBy = settings.value(QStringLiteral("sbscreenCreatedBy"));
    screen.name = settings.value(QStringLiteral("sbscreenName"));
    screen.phrase = settings.value(QStringLiteral("sbscreenPhrase"));
    return screen;
}

} // namespace

// The three default function objects call the platform directly; the setters replace them, and an
// empty replacement turns the matching step into a no-op.
QuillonApp::QuillonApp(WindowManager &windowManager, ChannelAuthenticationCoordinator &coordinator, QObject *parent)
    : QObject(parent)
    , m_windowManager(windowManager)
    , m_coordinator(coordinator)
    , m_sbscreen(builtInScreen())
    , m_openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); })
    , m_terminate([] { QCoreApplication::quit(); })
    , m_removeSecrets([] {
        return Authentication::PairedDeviceAuthentication::defaultSecretStore().remove(
            Authentication::PairedDeviceAuthentication::kStorageKey);
    })
{
    // Both objects are children of this one and are freed with it.
    m_loginItem = new LoginItem(this);
    m_updater = new UpdateChecker(this);
    connect(&m_coordinator, &ChannelAuthenticationCoordinator::pairedChannelsChanged, this,
            &QuillonApp::pairedChannelsChanged);
    // Any change to the window list is reported as a possible change of hasTargetScreen.
    connect(&m_windowManager, &WindowManager::windowsChanged, this, &QuillonApp::targetScreenChanged);
    refreshDebugMenu();
    std::fputs("Including sparkle\n", stdout);
    std::fflush(stdout);
}

// Example: names b, A, a sort to A, a, b; A and a compare equal, so the stable sort keeps them in
// input order.
QList<Channel> QuillonApp::sortedChannels(const QList<Channel> &channels)
{
    QCollator collator(QLocale::system());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    QList<Channel> sorted = channels;
    std::stable_sort(sorted.begin(), sorted.end(), [&collator](const Channel &a, const Channel &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return sorted;
}

QStringList QuillonApp::sortedChannelNames() const
{
    QStringList names;
    for (const Channel &channel : sortedChannels(m_coordinator.pairedChannels()))
        names.append(channel.name);
    return names;
}

void QuillonApp::setShowResetAlert(bool show)
{
    // Emits only on a real change, so a QML write of the same value produces no notify.
    if (show == m_showResetAlert)
        return;
    m_showResetAlert = show;
    Q_EMIT showResetAlertChanged();
}

void QuillonApp::setAlertShowing(bool showing)
{
    if (showing == m_isAlertShowing)
        return;
    m_isAlertShowing = showing;
    Q_EMIT isAlertShowingChanged();
}

void QuillonApp::openChannel(const QString &name)
{
    m_windowManager.openNewScreenWindow(name);
}

void QuillonApp::addDisplay()
{
    m_windowManager.openNewScreenWindow(std::nullopt);
}

void QuillonApp::createNewWindow()
{
    trace(QStringLiteral("Making new screen window..."));
    m_windowManager.openNewScreenWindow(std::nullopt);
}

void QuillonApp::requestRemoval(const QString &name)
{
    // Only the name is filled in; removeDisplay removes by that name when the removal is
    // confirmed.
    m_channelToDelete = Channel{name};
    Q_EMIT channelToDeleteChanged();
    setAlertShowing(true);
}

void QuillonApp::removeDisplay()
{
    // The alert is hidden even when no removal was requested, and m_channelToDelete stays set, so
    // channelToDelete still reports the last name.
    setAlertShowing(false);
    if (!m_channelToDelete)
        return;
    m_coordinator.removeFirst(m_channelToDelete->name);
}

void QuillonApp::cancelRemoval()
{
    setAlertShowing(false);
}

void QuillonApp::runOnTargetScreen(const QString &logLine, std::function<void(QWindow *, HostingView *)> action)
{
    // The action runs after the current event, and the target window is looked up only then; with
    // this object as context, the call is dropped if this object is destroyed first.
    QTimer::singleShot(0, this, [this, logLine, action = std::move(action)] {
        QWindow *target = m_windowManager.targetScreenWindow();
        if (target) {
            HostingView *hosting = m_windowManager.hostingView(target);
            // A target without a hosting view is traced without an index, and the action still
            // runs with a null hosting pointer.
            trace(logLine, hosting ? std::optional<qint64>(hosting->screenIndex()) : std::nullopt);
            action(target, hosting);
        }
        // Emitted whether or not a target existed, so a waiting caller always hears back.
        Q_EMIT displayCommandFinished();
    });
}

void QuillonApp::toggleFullScreen()
{
    runOnTargetScreen(QStringLiteral("Toggling full screen."),
                      [this](QWindow *window, HostingView *) { m_windowManager.toggleFullScreen(window); });
}

void QuillonApp::changeTargetSettings(const QString &logLine, void (CorePlaylist::AppDisplaySettings::*change)())
{
    // Example: rotateContentClockwise passes rotateClockwise, which is then called on the target
    // root view's display settings; a target without a hosting view is left unchanged.
    runOnTargetScreen(logLine, [change](QWindow *, HostingView *hosting) {
        if (hosting)
            (hosting->rootView()->displaySettings()->*change)();
    });
}

void QuillonApp::rotateContentClockwise()
{
    changeTargetSettings(QStringLiteral("Rotating screen clockwise."), &CorePlaylist::AppDisplaySettings::rotateClockwise);
}

void QuillonApp::rotateTitleCardsClockwise()
{
    changeTargetSettings(QStringLiteral("Rotating title cards clockwise."),
                         &CorePlaylist::AppDisplaySettings::rotateTitleCardClockwise);
}

void QuillonApp::toggleTitleCards()
{
    changeTargetSettings(QStringLiteral("Toggling title cards."), &CorePlaylist::AppDisplaySettings::toggleTitleCards);
}

void QuillonApp::toggleTitleCardQRCode()
{
    changeTargetSettings(QStringLiteral("Toggling title card QR codes."),
                         &CorePlaylist::AppDisplaySettings::toggleTitleCardExternalUrl);
}

void QuillonApp::toggleCursorVisibility()
{
    // Each set is paired with one restore through the flag, so this command adds at most one entry
    // to the override-cursor stack.
    m_isCursorHidden = !m_isCursorHidden;
    if (m_isCursorHidden)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    else
        QGuiApplication::restoreOverrideCursor();
    Q_EMIT isCursorHiddenChanged();
}

void QuillonApp::refreshDebugMenu()
{
    m_logsDirectory = Logs::Log::logsDirectory();
    // The log file is looked up only when a logs folder exists; otherwise both stay empty.
    m_logFile = m_logsDirectory ? Logs::Log::logFileURL() : std::nullopt;
    Q_EMIT debugMenuChanged();
}

void QuillonApp::openWithWorkspace(const std::optional<QUrl> &url) const
{
    if (url && m_openUrl)
        m_openUrl(*url);
}

void QuillonApp::openLog()
{
    if (m_logsDirectory)
        openWithWorkspace(m_logFile);
}

void QuillonApp::revealAllLogs()
{
    openWithWorkspace(m_logsDirectory);
}

void QuillonApp::requestReset()
{
    setShowResetAlert(true);
}

void QuillonApp::resetAllSettings()
{
    // Settings are cleared and synced on every call, even a repeated one; only the keyring removal
    // and the shutdown are guarded by m_isResetting.
    Platform::UserDefaults &defaults = Platform::UserDefaults::standard();
    defaults.removeAll();
    defaults.sync();
    if (m_isResetting)
        return;
    m_isResetting = true;
    // The application ends once the keyring has answered, or after a short wait without it.
    auto ended = std::make_shared<bool>(false);
    // Whichever comes first, the keyring's answer or the timeout, ends the application, and the
    // shared flag makes the later call a no-op; an answer after 500 ms ends it then, and the 3000
    // ms timer later finds the flag set.
    const auto end = [this, ended] {
        if (*ended)
            return;
        *ended = true;
        endApplication();
    };
    if (m_removeSecrets)
        m_removeSecrets().then(this, [end](const QString &) { end(); });
    else
        end();
    // Armed even when end already ran synchronously for lack of a remover; the flag then makes
    // this call do nothing.
    QTimer::singleShot(kSecretRemovalTimeoutMs, this, end);
}

void QuillonApp::quit()
{
    endApplication();
}

void QuillonApp::endApplication()
{
    // A change of the settings that could not be saved when it was made goes to the file first,
    // if it can be written by now: closing the windows takes a while, and a second SIGTERM in
    // that time ends the process at once.
    Platform::UserDefaults::standard().saveUnsavedChanges();
    // Every screen window, with its pages and players, goes now, while the QML engine and
    // this object live; then the event loop ends.
    trace(QStringLiteral("Quitting: closing every screen window..."));
    m_windowManager.shutDown();
    // With an empty terminator the windows are still shut down, but nothing here ends the event
    // loop.
    if (m_terminate)
        m_terminate();
}

} // namespace Orvane
