#pragma once

#include "pairing/Channel.h"
#include "pairing/ChannelAuthentication.h"
#include "playback/AppDisplaySettings.h"
#include "playback/PlaylistViewModel.h"
#include "playback/ServerSideEventService.h"
#include "shell/ChannelAuthenticationView.h"
#include "shell/Coordinator.h"
#include "shell/ScreenContentView.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace Orvane {

// The root of one screen window. Creates and owns the screen's event-stream client,
// playback model and display settings, its pairing state and its coordinator. The window
// shows the pairing form while the screen has no channel and the screen content view once
// it has one; when that view first comes on screen the screen is wired: the window gets
// its title, the stream connects and the playback model follows it. Main thread only.
class ContentView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 screenIndex READ screenIndex CONSTANT)
    Q_PROPERTY(Authentication::ChannelAuthentication *authentication READ authentication CONSTANT)
    Q_PROPERTY(CorePlaylist::ServerSideEventService *serverSideEventService READ serverSideEventService CONSTANT)
    Q_PROPERTY(CorePlaylist::PlaylistViewModel *playlistViewModel READ playlistViewModel CONSTANT)
    Q_PROPERTY(CorePlaylist::AppDisplaySettings *displaySettings READ displaySettings CONSTANT)
    Q_PROPERTY(Orvane::ChannelAuthenticationView *authenticationView READ authenticationView CONSTANT)
    // The screen content view's state; null until the screen has a channel.
    Q_PROPERTY(Orvane::ScreenContentView *screenContentView READ screenContentView NOTIFY screenContentViewChanged)
    Q_PROPERTY(bool isWired READ isWired NOTIFY wiredChanged)

public:
    using ScreenAuthenticated = std::function<void(const Authentication::Channel &)>;

    ContentView(std::optional<QString> channelName, qint64 screenIndex, ScreenAuthenticated onScreenAuthenticated,
                QObject *parent = nullptr);
    ~ContentView() override;

    qint64 screenIndex() const { return m_screenIndex; }
    Authentication::ChannelAuthentication *authentication() const { return m_authentication; }
    CorePlaylist::ServerSideEventService *serverSideEventService() const { return m_serverSideEventService; }
    CorePlaylist::PlaylistViewModel *playlistViewModel() const { return m_playlistViewModel; }
    CorePlaylist::AppDisplaySettings *displaySettings() const { return m_displaySettings; }
    Coordinator *coordinator() const { return m_coordinator; }
    ChannelAuthenticationView *authenticationView() const { return m_authenticationView; }
    ScreenContentView *screenContentView() const { return m_screenContentView; }
    bool isWired() const { return m_wired; }

    // The screen content view came on screen (run by the view each time it appears).
    Q_INVOKABLE void screenDidAppear();
    // Titles the window, connects the stream and binds the playback model; runs once.
    void handleAuthenticated(const Authentication::Channel &channel);

    // The window closes: the stream disconnects and the playback model stops.
    void close();

Q_SIGNALS:
    void screenContentViewChanged();
    void wiredChanged();

private:
    void updateScreenContentView();

    const qint64 m_screenIndex;
    ScreenAuthenticated m_onScreenAuthenticated;
    CorePlaylist::ServerSideEventService *m_serverSideEventService;
    CorePlaylist::PlaylistViewModel *m_playlistViewModel;
    CorePlaylist::AppDisplaySettings *m_displaySettings;
    Authentication::ChannelAuthentication *m_authentication;
    Coordinator *m_coordinator;
    ChannelAuthenticationView *m_authenticationView;
    ScreenContentView *m_screenContentView = nullptr;
    bool m_wired = false;
};

} // namespace Orvane
