#pragma once

#include <QList>
#include <QMetaObject>
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace CorePlaylist {

// Per-screen notifications: fades from the playback model and display commands reach one
// screen window under names made of the action and the screen index ("fadeInItem_0"), so
// that every window receives only its own. The name is the whole message.
class Notification
{
public:
    enum class Action {
        fadeInItem,
        fadeOutItem,
        playItem,
        assetLoaded,
        rotateClockwise,
        rotateTitleCardClockwise,
        toggleTitleCards,
        toggleTitleCardExternalUrl,
    };

    Notification() = delete;

    // Every action in declaration order.
    static QList<Action> allActions();

    // The action's name as written in notification names ("fadeInItem").
    static QString rawValue(Action action);
    // The action whose raw value is exactly the text (letter case counts), else none.
    static std::optional<Action> fromRawValue(const QString &rawValue);

    // "<raw value>_<screen index in decimal>", e.g. "fadeInItem_-1". Touches no shared state.
    static QString name(Action action, qint64 screenIndex);

    // Posts the screen's notification on the default centre, with nothing attached; safe
    // from any thread.
    static void post(Action action, qint64 screenIndex);

    // Runs handler on context's thread for each of the screen's notifications of that
    // action, until context is destroyed.
    static QMetaObject::Connection observe(Action action, qint64 screenIndex, QObject *context,
                                           std::function<void()> handler);
};

} // namespace CorePlaylist
