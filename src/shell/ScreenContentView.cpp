/*
 * Turns one screen's playlist view model into the properties its QML view reads, and routes that
 * screen's notifications into fades and display-setting changes. A change to the playlist or to
 * the command emits contentChanged, and the content, command, background and inset getters then
 * read the view model afresh. The cover's target is kept here and announced through coverChanged.
 */
#include "shell/ScreenContentView.h"

#include "playback/AppDisplaySettings.h"
#include "playback/Notification.h"
#include "playback/PlaylistViewModel.h"
#include "ui/Color.h"

#include <QEasingCurve>

namespace Orvane {

using CorePlaylist::Notification;

ScreenContentView::ScreenContentView(QString screenName, qint64 screenIndex,
                                     CorePlaylist::PlaylistViewModel *playlistViewModel,
                                     CorePlaylist::AppDisplaySettings *displaySettings, QObject *parent)
    : QObject(parent)
    , m_screenName(std::move(screenName))
    , m_screenIndex(screenIndex)
    , m_playlistViewModel(playlistViewModel)
    , m_displaySettings(displaySettings)
{
    // Both sources feed one signal, because content, command, backgroundColor and borderInset all
    // notify through contentChanged.
    connect(m_playlistViewModel, &CorePlaylist::PlaylistViewModel::playlistChanged, this,
            &ScreenContentView::contentChanged);
    connect(m_playlistViewModel, &CorePlaylist::PlaylistViewModel::commandChanged, this,
            &ScreenContentView::contentChanged);

    // Each observer is registered with this screen's index and with this object as its context.
    const auto observe = [this](Notification::Action action, std::function<void()> handler) {
        Notification::observe(action, m_screenIndex, this, std::move(handler));
    };
    observe(Notification::Action::fadeOutItem, [this] { fadeOut(); });
    observe(Notification::Action::fadeInItem, [this] { fadeIn(); });
    observe(Notification::Action::rotateClockwise, [this] { m_displaySettings->rotateClockwise(); });
    observe(Notification::Action::rotateTitleCardClockwise, [this] { m_displaySettings->rotateTitleCardClockwise(); });
    observe(Notification::Action::toggleTitleCards, [this] { m_displaySettings->toggleTitleCards(); });
    observe(Notification::Action::toggleTitleCardExternalUrl,
            [this] { m_displaySettings->toggleTitleCardExternalUrl(); });
}

ScreenContentView::Content ScreenContentView::content() const
{
    // Neither present gives Idle and both present give Item. Exactly one of the two, such as a
    // playlist with no command yet, gives Blank.
    const bool hasPlaylist = m_playlistViewModel->playlist().has_value();
    const bool hasCommand = m_playlistViewModel->command().has_value();
    if (!hasPlaylist && !hasCommand)
        return Content::Idle;
    if (hasPlaylist && hasCommand)
        return Content::Item;
    return Content::Blank;
}

QVariant ScreenContentView::command() const
{
    const auto &command = m_playlistViewModel->command();
    return command ? QVariant::fromValue(*command) : QVariant();
}

QColor ScreenContentView::backgroundColor() const
{
    const auto &playlist = m_playlistViewModel->playlist();
    // Without a playlist the background is black.
    return UI::Color::fromHex(playlist ? playlist->display.backgroundColor : QStringLiteral("#000000"));
}

int ScreenContentView::borderInset() const
{
    const auto &playlist = m_playlistViewModel->playlist();
    // The inset applies only while a playlist exists and asks for a border; otherwise it is 0.
    return playlist && playlist->display.showBorder ? kBorderInset : 0;
}

void ScreenContentView::idleScreenDidAppear()
{
    // A zero duration makes the cover jump; the linear easing has no effect then.
    setCover(0.0, 0, QEasingCurve::Linear);
}

void ScreenContentView::commandWebAssetLoaded()
{
    Notification::post(Notification::Action::assetLoaded, m_screenIndex);
}

void ScreenContentView::fadeOut()
{
    // The cover goes to opaque black over the configured fade duration; fadeIn clears it over the
    // same duration with a different curve.
    setCover(1.0, m_fadeDurationMs, QEasingCurve::InOutQuad);
}

void ScreenContentView::fadeIn()
{
    setCover(0.0, m_fadeDurationMs, QEasingCurve::InQuad);
}

void ScreenContentView::setCover(double opacity, int durationMs, int easing)
{
    // The target is stored before the signal, so a slot that reads coverOpacity already sees the
    // new value.
    m_coverOpacity = opacity;
    Q_EMIT coverChanged(opacity, durationMs, easing);
}

} // namespace Orvane
