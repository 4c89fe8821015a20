#pragma once

#include "pairing/Channel.h"
#include "pairing/ChannelAuthenticationCoordinator.h"
#include "pairing/PairedScreen.h"
#include "shell/LoginItem.h"
#include "shell/UpdateCheck.h"
#include "shell/WindowManager.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace Orvane {

// The application: holds the window manager and the shared list of paired channels, and
// carries the state and the actions of the "My Displays" window and of the menus (new
// window, the "Display" commands on the most recently activated screen window, cursor
// visibility, logs, removing a channel, resetting every setting). Main thread only.
class QuillonApp : public QObject
{
    Q_OBJECT
    // The paired channels' names in display order.
    Q_PROPERTY(QStringList sortedChannels READ sortedChannelNames NOTIFY pairedChannelsChanged)
    Q_PROPERTY(bool isCursorHidden READ isCursorHidden NOTIFY isCursorHiddenChanged)
    Q_PROPERTY(bool showResetAlert READ showResetAlert WRITE setShowResetAlert NOTIFY showResetAlertChanged)
    Q_PROPERTY(bool isAlertShowing READ isAlertShowing WRITE setAlertShowing NOTIFY isAlertShowingChanged)
    // The name of the channel whose removal is being confirmed ("" when none).
    Q_PROPERTY(QString channelToDelete READ channelToDeleteName NOTIFY channelToDeleteChanged)
    // The "Debug" menu: the logs folder and the current log file, as of the menu's last refresh.
    Q_PROPERTY(bool hasLogsDirectory READ hasLogsDirectory NOTIFY debugMenuChanged)
    Q_PROPERTY(bool hasLogFile READ hasLogFile NOTIFY debugMenuChanged)
    Q_PROPERTY(bool hasTargetScreen READ hasTargetScreen NOTIFY targetScreenChanged)
    // The "Quillon" menu's update check and login-item command.
    Q_PROPERTY(Orvane::UpdateChecker *updater READ updater CONSTANT)
    Q_PROPERTY(Orvane::LoginItem *loginItem READ loginItem CONSTANT)

public:
    using UrlOpener = std::function<bool(const QUrl &)>;
    using Terminator = std::function<void()>;
    // Removes the secrets kept for the user outside the settings file (the paired device's
    // token in the keyring); the future gives an error text, empty on success.
    using SecretsRemover = std::function<QFuture<QString>()>;

    // The longest wait for the keyring before a reset ends the application anyway.
    static constexpr int kSecretRemovalTimeoutMs = 3000;

    explicit QuillonApp(WindowManager &windowManager = WindowManager::shared(),
                        Authentication::ChannelAuthenticationCoordinator &coordinator =
                            Authentication::ChannelAuthenticationCoordinator::shared(),
                        QObject *parent = nullptr);

    WindowManager &windowManager() const { return m_windowManager; }
    Authentication::ChannelAuthenticationCoordinator &authenticationCoordinator() const { return m_coordinator; }
    // The built-in display record, made from settings of the build; nothing reads it.
    const Authentication::PairedScreen &sbscreen() const { return m_sbscreen; }

    // Paired channels sorted by name, case-insensitive in the user's language; equal names
    // keep their pairing order. Not numeric: "Screen 10" comes before "Screen 2".
    static QList<Authentication::Channel> sortedChannels(const QList<Authentication::Channel> &channels);
    QStringList sortedChannelNames() const;

    bool isCursorHidden() const { return m_isCursorHidden; }
    bool showResetAlert() const { return m_showResetAlert; }
    void setShowResetAlert(bool show);
    bool isAlertShowing() const { return m_isAlertShowing; }
    void setAlertShowing(bool showing);
    const std::optional<Authentication::Channel> &channelToDelete() const { return m_channelToDelete; }
    QString channelToDeleteName() const { return m_channelToDelete ? m_channelToDelete->name : QString(); }
    bool hasLogsDirectory() const { return m_logsDirectory.has_value(); }
    bool hasLogFile() const { return m_logFile.has_value(); }
    bool hasTargetScreen() const { return m_windowManager.targetScreenWindow() != nullptr; }
    UpdateChecker *updater() const { return m_updater; }
    LoginItem *loginItem() const { return m_loginItem; }

    // "My Displays": a row opens (or brings forward) the window of its channel; the
    // "Add Display" button and "Create New Window" open an unpaired one.
    Q_INVOKABLE void openChannel(const QString &name);
    Q_INVOKABLE void addDisplay();
    Q_INVOKABLE void createNewWindow();
    // A row's "Remove" link: asks for confirmation.
    Q_INVOKABLE void requestRemoval(const QString &name);
    // The confirmation's "Remove": removes the first paired channel of that name.
    Q_INVOKABLE void removeDisplay();
    Q_INVOKABLE void cancelRemoval();

    // The "Display" commands. The first five run after the current event, on the most
    // recently activated screen window; with none they do nothing.
    Q_INVOKABLE void toggleFullScreen();
    Q_INVOKABLE void rotateContentClockwise();
    Q_INVOKABLE void rotateTitleCardsClockwise();
    Q_INVOKABLE void toggleTitleCards();
    Q_INVOKABLE void toggleTitleCardQRCode();
    Q_INVOKABLE void toggleCursorVisibility();

    // The "Debug" menu: refresh reads the logs folder and the log file again (making them).
    Q_INVOKABLE void refreshDebugMenu();
    Q_INVOKABLE void openLog();
    Q_INVOKABLE void revealAllLogs();
    Q_INVOKABLE void requestReset();
    // Removes every user setting, the keyring's device token included (the settings of the
    // build stay), and ends the application.
    Q_INVOKABLE void resetAllSettings();
    // Ends the application: every screen window closes and is freed at once (no item
    // shows and no page starts after this), then the terminator ends the event loop.
    Q_INVOKABLE void quit();

    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    void setTerminator(Terminator terminator) { m_terminate = std::move(terminator); }
    void setSecretsRemover(SecretsRemover remover) { m_removeSecrets = std::move(remover); }

Q_SIGNALS:
    void pairedChannelsChanged();
    void isCursorHiddenChanged();
    void showResetAlertChanged();
    void isAlertShowingChanged();
    void channelToDeleteChanged();
    void debugMenuChanged();
    void targetScreenChanged();
    // A deferred "Display" command has run (tests wait for it).
    void displayCommandFinished();

private:
    void runOnTargetScreen(const QString &logLine, std::function<void(QWindow *, HostingView *)> action);
    void changeTargetSettings(const QString &logLine, void (CorePlaylist::AppDisplaySettings::*change)());
    void openWithWorkspace(const std::optional<QUrl> &url) const;
    void endApplication();

    WindowManager &m_windowManager;
    Authentication::ChannelAuthenticationCoordinator &m_coordinator;
    Authentication::PairedScreen m_sbscreen;
    bool m_isCursorHidden = false;
    bool m_showResetAlert = false;
    bool m_isAlertShowing = false;
    std::optional<Authentication::Channel> m_channelToDelete;
    std::optional<QUrl> m_logsDirectory;
    std::optional<QUrl> m_logFile;
    UrlOpener m_openUrl;
    Terminator m_terminate;
    SecretsRemover m_removeSecrets;
    bool m_isResetting = false;
    // The login status is read at launch, before the update check starts.
    LoginItem *m_loginItem = nullptr;
    UpdateChecker *m_updater = nullptr;
};

} // namespace Orvane
