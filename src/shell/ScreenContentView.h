#pragma once

#include "playback/OrvanePlaylist.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>

namespace CorePlaylist {
class AppDisplaySettings;
class PlaylistViewModel;
}

namespace Orvane {

// The state of a paired screen's view: what to show (the idle screen, plain black, or the
// item on screen), the background colour and border inset the playlist asks for, and the
// black cover that fades in before an item changes and out after the new item is in place.
// It listens to the screen's per-screen notifications: the two fades drive the cover, the
// rotation and title-card ones change the screen's display settings. Main thread only.
class ScreenContentView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString screenName READ screenName CONSTANT)
    Q_PROPERTY(qint64 screenIndex READ screenIndex CONSTANT)
    Q_PROPERTY(Content content READ content NOTIFY contentChanged)
    // The item on screen (a CorePlaylist::PlaylistNftViewData), invalid while there is none.
    Q_PROPERTY(QVariant command READ command NOTIFY contentChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY contentChanged)
    // Inset of the content at the top and at the bottom (none at the sides).
    Q_PROPERTY(int borderInset READ borderInset NOTIFY contentChanged)
    // Where the cover is going: 1 opaque, 0 clear. The view animates towards it.
    Q_PROPERTY(double coverOpacity READ coverOpacity NOTIFY coverChanged)

public:
    enum class Content { Idle, Blank, Item };
    Q_ENUM(Content)

    static constexpr int kBorderInset = 60;
    static constexpr int kDefaultFadeDurationMs = 1000;

    ScreenContentView(QString screenName, qint64 screenIndex, CorePlaylist::PlaylistViewModel *playlistViewModel,
                      CorePlaylist::AppDisplaySettings *displaySettings, QObject *parent = nullptr);

    QString screenName() const { return m_screenName; }
    qint64 screenIndex() const { return m_screenIndex; }
    Content content() const;
    QVariant command() const;
    QColor backgroundColor() const;
    int borderInset() const;
    double coverOpacity() const { return m_coverOpacity; }

    int fadeDuration() const { return m_fadeDurationMs; }
    void setFadeDuration(int milliseconds) { m_fadeDurationMs = milliseconds; }

    // The idle screen came on screen: the cover clears at once, without animation.
    Q_INVOKABLE void idleScreenDidAppear();
    // A web item reported that its page has loaded.
    Q_INVOKABLE void commandWebAssetLoaded();

    void fadeOut();
    void fadeIn();

Q_SIGNALS:
    void contentChanged();
    // The cover goes to `opacity` over `durationMs` (0: at once) with the given easing
    // (a QEasingCurve::Type); an animation under way is taken over from where it stands.
    void coverChanged(double opacity, int durationMs, int easing);

private:
    void setCover(double opacity, int durationMs, int easing);

    const QString m_screenName;
    const qint64 m_screenIndex;
    CorePlaylist::PlaylistViewModel *m_playlistViewModel;
    CorePlaylist::AppDisplaySettings *m_displaySettings;
    double m_coverOpacity = 1.0;
    int m_fadeDurationMs = kDefaultFadeDurationMs;
};

} // namespace Orvane
