#pragma once

#include "shell/ContentView.h"

#include <QObject>
#include <optional>

namespace Orvane {

// What the menu commands recognise a screen window's content by.
class CustomHostingView
{
public:
    virtual ~CustomHostingView() = default;
    virtual qint64 screenIndex() const = 0;
    virtual ContentView *rootView() const = 0;
};

// The content of one screen window: its screen index and its root view. The window's QML
// reads it from the window's "hostingView" property.
class HostingView : public QObject, public CustomHostingView
{
    Q_OBJECT
    Q_PROPERTY(qint64 screenIndex READ screenIndex CONSTANT)
    Q_PROPERTY(Orvane::ContentView *rootView READ rootView CONSTANT)

public:
    HostingView(std::optional<QString> channelName, qint64 screenIndex,
                ContentView::ScreenAuthenticated onScreenAuthenticated, QObject *parent = nullptr);

    qint64 screenIndex() const override { return m_screenIndex; }
    ContentView *rootView() const override { return m_rootView; }

private:
    const qint64 m_screenIndex;
    ContentView *m_rootView;
};

} // namespace Orvane
