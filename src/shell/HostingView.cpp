/*
 * Builds the content holder of one screen window, which creates its root view as a child of itself
 * and so frees it along with itself.
 */
#include "shell/HostingView.h"

#include "shell/ShellLog.h"

namespace Orvane {

// The channel name, screen index and authentication callback pass straight through to the new root
// view.
HostingView::HostingView(std::optional<QString> channelName, qint64 screenIndex,
                         ContentView::ScreenAuthenticated onScreenAuthenticated, QObject *parent)
    : QObject(parent)
    , m_screenIndex(screenIndex)
    , m_rootView(new ContentView(std::move(channelName), screenIndex, std::move(onScreenAuthenticated), this))
{
    trace(QStringLiteral("Screen hosting view created!"), screenIndex);
}

} // namespace Orvane
