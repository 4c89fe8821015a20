#pragma once

// Shared set-up of the shell's tests: a local channel-stream server that every screen's
// event-stream client talks to, and clean user settings for each test.

#include "foundation/Logs/Log.h"
#include "pairing/ChannelAuthenticationCoordinator.h"
#include "platform/BuildSettings.h"
#include "platform/UserDefaults.h"
#include "support/HttpTestServer.h"
#include "support/LogTail.h"

#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace ShellTest {

inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Answers every stream request with an open event stream that sends only a comment.
inline std::unique_ptr<QuillonTest::HttpTestServer> startStreamServer()
{
    auto server = std::make_unique<QuillonTest::HttpTestServer>();
    server->setCatchAll([](const QuillonTest::Request &) {
        return QuillonTest::Response::stream({{0, QByteArray(": ready\n\n")}}, "text/event-stream", true);
    });
    qputenv("QUILLON_ORVANE_API_BASE", server->url(QString()).toUtf8());
    Platform::BuildSettings::shared().reload();
    return server;
}

inline void resetSettings()
{
    Platform::UserDefaults::standard().removeAll();
    Authentication::ChannelAuthenticationCoordinator::shared().setPairedChannels({});
}

// A fixture whose screens stream from a local server, with clean settings for each test.
class StreamServerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = startStreamServer().release(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        resetSettings();
        server->clearRequests();
    }

    static inline QuillonTest::HttpTestServer *server = nullptr;
};

// The text of the shell's log file so far.
inline QString shellLog()
{
    return QuillonTest::logFileText(Logs::Log::logFileURL());
}

} // namespace ShellTest
