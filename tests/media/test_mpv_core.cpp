// The player core of the video view, without a window: whoever reads its events hears of every
// one of them, including those mpv queued before anyone listened, and it runs no script.
#include "media/views/MpvLibrary.h"
#include "media/views/MpvVideoItem.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <mpv/client.h>

using namespace CoreAsset;

namespace {

// A message to every client of the core, queued for this one before the call returns.
int broadcast(MpvCore &core, const char *text)
{
    const char *command[] = {"script-message", text, nullptr};
    return mpv_command(core.handle(), command);
}

// The client messages among the events waiting now.
QStringList readMessages(MpvCore &core)
{
    QStringList messages;
    for (;;) {
        mpv_event *event = MpvLibrary::load()->wait_event(core.handle(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            return messages;
        if (event->event_id == MPV_EVENT_CLIENT_MESSAGE) {
            const auto *message = static_cast<mpv_event_client_message *>(event->data);
            if (message->num_args > 0)
                messages.append(QString::fromUtf8(message->args[0]));
        }
    }
}

} // namespace

TEST(MpvCore, EventsQueuedBeforeItIsListenedToAreAnnouncedAndSoIsEveryLaterOne)
{
    const std::shared_ptr<MpvCore> core = MpvCore::create(false, false);
    ASSERT_TRUE(core);
    // mpv wakes its client once until the events are read: this event's wakeup comes before
    // anyone listens.
    ASSERT_GE(broadcast(*core, "early"), 0);
    QSignalSpy waiting(core.get(), &MpvCore::eventsWaiting);
    core->listen();
    ASSERT_TRUE(waiting.count() > 0 || waiting.wait(10000)) << "the events queued before listening were never announced";
    EXPECT_TRUE(readMessages(*core).contains(QStringLiteral("early")));

    // Once they are read, each new event is announced again.
    for (const char *text : {"later", "last"}) {
        SCOPED_TRACE(text);
        waiting.clear();
        ASSERT_GE(broadcast(*core, text), 0);
        ASSERT_TRUE(waiting.count() > 0 || waiting.wait(10000));
        EXPECT_EQ(readMessages(*core), QStringList{QString::fromUtf8(text)});
    }
}

TEST(MpvCore, RunsNoScript)
{
    const std::shared_ptr<MpvCore> core = MpvCore::create(false, false);
    ASSERT_TRUE(core);
    // mpv's built-in scripts are clients of the core from its start; a message to one that is
    // not there fails.
    for (const char *script : {"stats", "console", "auto_profiles", "osc", "ytdl_hook"}) {
        const char *command[] = {"script-message-to", script, "ping", nullptr};
        EXPECT_LT(mpv_command(core->handle(), command), 0) << script << " runs in the player";
    }
}
