/*
 * Maps each Action to its fixed text name and back, and joins that name with "_" and a screen
 * index into the name that post and observe use on the platform bus's default centre. fromRawValue
 * finds an action by scanning allActions and comparing rawValue, so a new action has to go into
 * the enum, this switch and that list together, or its name will not read back.
 */
#include "playback/Notification.h"

#include "platform/NotificationBus.h"

namespace CorePlaylist {

QList<Notification::Action> Notification::allActions()
{
    return {Action::fadeInItem,      Action::fadeOutItem,
            Action::playItem,        Action::assetLoaded,
            Action::rotateClockwise, Action::rotateTitleCardClockwise,
            Action::toggleTitleCards, Action::toggleTitleCardExternalUrl};
}

QString Notification::rawValue(Action action)
{
    // With no default case, a value outside the listed enumerators ends at the empty string below.
    switch (action) {
    case Action::fadeInItem: return QStringLiteral("fadeInItem");
    case Action::fadeOutItem: return QStringLiteral("fadeOutItem");
    case Action::playItem: return QStringLiteral("playItem");
    case Action::assetLoaded: return QStringLiteral("assetLoaded");
    case Action::rotateClockwise: return QStringLiteral("rotateClockwise");
    case Action::rotateTitleCardClockwise: return QStringLiteral("rotateTitleCardClockwise");
    case Action::toggleTitleCards: return QStringLiteral("toggleTitleCards");
    case Action::toggleTitleCardExternalUrl: return QStringLiteral("toggleTitleCardExternalUrl");
    }
    return {};
}

std::optional<Notification::Action> Notification::fromRawValue(const QString &rawValue)
{
    for (Action action : allActions()) {
        if (Notification::rawValue(action) == rawValue)
            return action;
    }
    return std::nullopt;
}

QString Notification::name(Action action, qint64 screenIndex)
{
    // Post and observe both build their name here, so a handler hears only posts for the same
    // action and exactly the same screen index.
    return rawValue(action) + QLatin1Char('_') + QString::number(screenIndex);
}

void Notification::post(Action action, qint64 screenIndex)
{
    Platform::NotificationBus::defaultCenter().post(name(action, screenIndex));
}

QMetaObject::Connection Notification::observe(Action action, qint64 screenIndex, QObject *context,
                                              std::function<void()> handler)
{
    return Platform::NotificationBus::defaultCenter()
        .observe(name(action, screenIndex), context, std::move(handler));
}

} // namespace CorePlaylist
