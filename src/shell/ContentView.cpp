/*
 * Builds one screen window's objects and moves the window from pairing to showing content. The
 * constructor creates the stream client, playback model, display settings, pairing state,
 * coordinator and pairing form as children, then listens for pairing changes. Once paired, a
 * single ScreenContentView is created. Each time it appears, the coordinator hands the channel to
 * handleAuthenticated, which wires the stream and playback model only the first time. close, run
 * by the destructor too, disconnects the stream and stops the playback model.
 */
#include "shell/ContentView.h"

namespace Orvane {

using Authentication::Channel;
using Authentication::ChannelAuthentication;

// Members are initialised in declaration order, and the pairing form uses m_authentication and
// m_coordinator, so both must stay declared before m_authenticationView.
ContentView::ContentView(std::optional<QString> channelName, qint64 screenIndex,
                         ScreenAuthenticated onScreenAuthenticated, QObject *parent)
    : QObject(parent)
    , m_screenIndex(screenIndex)
    , m_onScreenAuthenticated(std::move(onScreenAuthenticated))
    , m_serverSideEventService(new CorePlaylist::ServerSideEventService(screenIndex, this))
    , m_playlistViewModel(new CorePlaylist::PlaylistViewModel(screenIndex, this))
    , m_displaySettings(new CorePlaylist::AppDisplaySettings(screenIndex, this))
    , m_authentication(new ChannelAuthentication(std::move(channelName), nullptr, this))
    , m_coordinator(new Coordinator(this))
    , m_authenticationView(new ChannelAuthenticationView(m_authentication, m_coordinator, this))
{
    connect(m_authentication, &ChannelAuthentication::stateChanged, this, &ContentView::updateScreenContentView);
    // Covers pairing state that is already authenticated at construction, for which the connection
    // above sees no change.
    updateScreenContentView();
}

ContentView::~ContentView()
{
    // Runs in the destructor body, before ~QObject deletes the children, so the stream client and
    // playback model still exist here.
    close();
}

void ContentView::updateScreenContentView()
{
    // Creates the view at most once; later state changes, including losing authentication, keep
    // the existing view.
    if (m_screenContentView || !m_authentication->isAuthenticated())
        return;
    m_screenContentView = new ScreenContentView(m_authentication->channelName(), m_screenIndex, m_playlistViewModel,
                                                m_displaySettings, this);
    Q_EMIT screenContentViewChanged();
}

void ContentView::screenDidAppear()
{
    const std::optional<Channel> &channel = m_authentication->channel();
    // Nothing happens while the pairing state has no channel.
    if (!channel)
        return;
    // The callback is set again on every appearance; authenticate runs it and then appends the
    // channel to the coordinator's path, so the path grows by one each time the view appears.
    m_coordinator->setOnAuthenticated([this](const Channel &paired) { handleAuthenticated(paired); });
    m_coordinator->authenticate(*channel);
}

void ContentView::handleAuthenticated(const Channel &channel)
{
    // A view that comes on screen again (un-minimised, full screen) must not subscribe the
    // playback model a second time.
    if (m_wired)
        return;
    // Set before the calls below. Order: the owner's callback first, then the stream connects with
    // the channel's name, then the playback model is set up on that stream.
    m_wired = true;
    if (m_onScreenAuthenticated)
        m_onScreenAuthenticated(channel);
    m_serverSideEventService->connect(channel.name);
    m_playlistViewModel->setup(m_serverSideEventService);
    Q_EMIT wiredChanged();
}

void ContentView::close()
{
    m_serverSideEventService->disconnect();
    m_playlistViewModel->cleanup();
}

} // namespace Orvane
