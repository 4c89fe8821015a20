#pragma once

// The start of a screen window test: the app's look, no user settings and no paired channel,
// and a channel server on this computer that the app is pointed at.

#include "ChannelServer.h"
#include "ui/Color.h"

#include "pairing/ChannelAuthenticationCoordinator.h"
#include "platform/BuildSettings.h"
#include "platform/UserDefaults.h"

#include <QQuickStyle>
#include <gtest/gtest.h>

namespace ShellWindowTest {

// The Basic style with the dark palette, no user settings and no paired channel.
inline void startWithoutSettings()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    UI::Color::applyDarkPalette();
    Platform::UserDefaults::standard().removeAll();
    Authentication::ChannelAuthenticationCoordinator::shared().setPairedChannels({});
}

// Starts the server with the media of the folder, each stream kept alive once a second, and
// makes it the app's service. Call it through ASSERT_NO_FATAL_FAILURE.
inline void serveChannels(ChannelTool::ChannelServer &server, const QString &mediaFolder)
{
    ASSERT_TRUE(server.listen());
    server.setMediaFolder(mediaFolder);
    server.setKeepAliveInterval(1000);
    qputenv("QUILLON_ORVANE_API_BASE", server.origin().toString().toUtf8());
    Platform::BuildSettings::shared().reload();
}

// The app's service is the configured one again.
inline void stopServingChannels()
{
    qunsetenv("QUILLON_ORVANE_API_BASE");
    Platform::BuildSettings::shared().reload();
}

} // namespace ShellWindowTest
