// Sound-only works in the looping video view, on the graphics path of the run. With a sound
// output (a sound server of the test's own with a null sink, whose monitor is recorded) each
// plain sound container plays its sound; without one the view gives way to the placeholder
// at once, while a video with a sound track plays on. Files that only look like sound files
// get the placeholder and never reach the sink.
#include "PlayerWindow.h"
#include "ui/ViewsWindowSupport.h"

#include "media/views/ImageChain.h"
#include "media/views/MediaQml.h"
#include "media/views/MpvVideoItem.h"
#include "support/LogTail.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QQuickItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace CoreAsset;
using PlayerWindowTest::ffmpeg;
using PlayerWindowTest::Shown;

namespace {

// The sound files play in a small window. These tests are about sound outputs, not stalls,
// so the stall watch (tested on its own) is held back: on a loaded machine the first player
// of a run can take longer than the default stall timeout to open its file and try the sound
// outputs, and was built anew before it could report what it found.
Shown show(const QString &file)
{
    Shown shown = PlayerWindowTest::show(file, QSize(320, 180));
    if (shown.video)
        shown.video->setStallTimeout(60000);
    return shown;
}

// A sound server of this test's own, reached only by clients whose PULSE_SERVER names its
// socket, with one null sink whose monitor can be recorded.
class NullSink
{
public:
    static constexpr const char *sinkName = "quillon_test";

    NullSink()
    {
        if (!m_dir.isValid())
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        // Off the session bus, whose names allow one such server per session: tests run side by side.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + m_dir.filePath("no-bus"));
        environment.remove(QStringLiteral("DISPLAY"));
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(QStringLiteral("pulseaudio"),
                       {"--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
                        "--high-priority=no", "--log-level=error",
                        QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket()),
                        QStringLiteral("--load=module-null-sink sink_name=%1").arg(QLatin1String(sinkName))});
        m_ready = m_daemon.waitForStarted(30000) && QTest::qWaitFor([&] {
            return m_daemon.state() == QProcess::Running && pactl({"info"});
        }, 30000);
    }
    ~NullSink()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000))
            m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }

    // The test's own sound server and recorder are there (scripts/test installs them where that
    // takes nothing else away).
    static bool installed()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty();
    }
    bool ready() const { return m_ready; }
    QString socket() const { return m_dir.filePath(QStringLiteral("native")); }
    QByteArray server() const { return "unix:" + socket().toUtf8(); }

    bool pactl(const QStringList &arguments, QString *output = nullptr) const
    {
        return ViewsTest::run(QStringLiteral("pactl"), QStringList{"--server=" + QString::fromUtf8(server())} + arguments,
                              output);
    }

    // What the sink plays, recorded from its monitor: `seconds` of mono 16-bit samples at 44.1 kHz.
    QByteArray record(double seconds) const
    {
        QProcess parec;
        parec.start(QStringLiteral("parec"), {"--server=" + QString::fromUtf8(server()),
                                              QStringLiteral("--device=%1.monitor").arg(QLatin1String(sinkName)),
                                              "--raw", "--format=s16le", "--rate=44100", "--channels=1",
                                              "--latency-msec=20"});
        const qint64 wanted = qint64(seconds * 44100) * 2;
        QByteArray recorded;
        const bool whole = QTest::qWaitFor([&] {
            recorded += parec.readAllStandardOutput();
            return recorded.size() >= wanted || parec.state() == QProcess::NotRunning;
        }, 30000);
        EXPECT_TRUE(whole) << recorded.size() << " of " << wanted << " bytes recorded";
        parec.kill();
        parec.waitForFinished(10000);
        return recorded.left(wanted);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    bool m_ready = false;
};

// How many 100 ms blocks of a recording (mono, 16 bits, 44.1 kHz) hold a tone of 440 Hz:
// loud enough, and crossing zero 88 times (within a tenth).
int toneBlocks(const QByteArray &pcm)
{
    constexpr int block = 4410;
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const int count = int(pcm.size() / 2);
    int found = 0;
    for (int start = 0; start + block <= count; start += block) {
        double energy = 0;
        int crossings = 0;
        for (int i = start; i < start + block; ++i) {
            energy += double(samples[i]) * samples[i];
            if (i > start && (samples[i - 1] < 0) != (samples[i] < 0))
                ++crossings;
        }
        if (std::sqrt(energy / block) > 500 && crossings >= 79 && crossings <= 97)
            ++found;
    }
    return found;
}

// A 440 Hz tone of five seconds in each plain sound container.
const struct
{
    const char *file;
    QStringList options;
} soundFiles[] = {
    {"tone.mp3", {}},
    {"untagged.mp3", {"-id3v2_version", "0", "-write_xing", "0"}},
    {"tone.wav", {}},
    {"tone.flac", {}},
    {"tone.aac", {}},
};

class SoundWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { registerQmlTypes(); }
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const auto &sound : soundFiles) {
            ASSERT_TRUE(ffmpeg(QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=5"} + sound.options
                               + QStringList{path(QLatin1String(sound.file))}))
                << sound.file;
        }
    }
    void TearDown() override
    {
        qunsetenv("PULSE_SERVER");
        qunsetenv("PIPEWIRE_REMOTE");
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Players made from now on reach the sink, or (none) no sound output at all.
    static void useSoundOutput(const NullSink *sink)
    {
        qputenv("PULSE_SERVER", sink ? sink->server() : QByteArray("unix:/nonexistent/quillon-no-sound"));
        // Never the desktop's own sound server.
        qputenv("PIPEWIRE_REMOTE", "/nonexistent/quillon-no-sound");
    }

    static bool showsPlaceholder(QQuickWindow *window)
    {
        const QColor ground = assetImage(placeholderAsset()).pixelColor(5, 5);
        QImage screenshot;
        const bool shown = ViewsTest::waitForProbes(window, {{{20, 20}, ground, 8}, {{300, 160}, ground, 8}}, 30000,
                                                    &screenshot);
        ViewsTest::keepScreenshot(screenshot, QStringLiteral("sound-placeholder"));
        return shown;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SoundWindow, SoundOnlyFilesPlayTheirSoundOnASink)
{
    if (!NullSink::installed())
        GTEST_SKIP() << "PulseAudio (pulseaudio, parec) is not installed";
    NullSink sink;
    ASSERT_TRUE(sink.ready());
    useSoundOutput(&sink);
    // The sink is silent while nothing plays.
    EXPECT_EQ(toneBlocks(sink.record(0.3)), 0);
    for (const auto &sound : soundFiles) {
        Shown shown = show(path(QLatin1String(sound.file)));
        ASSERT_TRUE(shown.window.window && shown.video) << shown.window.errors.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.video->position() >= 0.3 || shown.video->failed(); }, 30000))
            << sound.file;
        ASSERT_FALSE(shown.video->failed()) << sound.file;
        // The tone reaches the sink.
        const QByteArray recorded = sink.record(1.0);
        EXPECT_GE(toneBlocks(recorded), 3) << sound.file << ": " << recorded.size() << " bytes recorded";
        EXPECT_FALSE(shown.video->failed()) << sound.file;
        EXPECT_EQ(shown.video->rebuilds(), 0) << sound.file;
    }
}

TEST_F(SoundWindow, WithoutASoundOutputSoundOnlyFilesGiveWayToThePlaceholderAndAVideoPlaysOn)
{
    useSoundOutput(nullptr);
    for (const auto &sound : soundFiles) {
        QuillonTest::LogTail log;
        Shown shown = show(path(QLatin1String(sound.file)));
        ASSERT_TRUE(shown.window.window && shown.video) << shown.window.errors.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.video->failed(); }, 60000)) << sound.file;
        EXPECT_TRUE(showsPlaceholder(shown.window.window)) << sound.file;
        // Given up at once: no new player finds a sound output either.
        EXPECT_EQ(shown.video->rebuilds(), 0) << sound.file;
        EXPECT_TRUE(log.text().contains(
            QStringLiteral("Video %1: giving up on its player, because it has only sound and no sound output could be opened")
                .arg(QLatin1String(sound.file))))
            << log.text().toStdString();
    }

    // A video with a sound track plays its pictures without one.
    const QString clip = path("with-sound.mp4");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=160x180:r=25:d=2", "-f", "lavfi", "-i",
                        "color=c=blue:s=160x180:r=25:d=2", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                        "-filter_complex", "[0][1]hstack=inputs=2,format=yuv420p", "-c:v", "libx264", "-c:a", "aac",
                        clip}));
    Shown shown = show(clip);
    ASSERT_TRUE(shown.window.window && shown.video) << shown.window.errors.toStdString();
    QImage screenshot;
    EXPECT_TRUE(ViewsTest::waitForProbes(shown.window.window, {{{80, 90}, QColor(255, 0, 0)}, {{240, 90}, QColor(0, 0, 255)}},
                                         30000, &screenshot));
    ViewsTest::keepScreenshot(screenshot, QStringLiteral("sound-video-without-output"));
    const quint64 drawn = shown.video->framesDrawn();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.video->framesDrawn() >= drawn + 10; }, 30000));
    EXPECT_FALSE(shown.video->failed());
    EXPECT_EQ(shown.video->rebuilds(), 0);
}

TEST_F(SoundWindow, FilesThatOnlyLookLikeSoundFilesGetThePlaceholderAndPlayNothing)
{
    if (!NullSink::installed())
        GTEST_SKIP() << "PulseAudio (pulseaudio, parec) is not installed";
    NullSink sink;
    ASSERT_TRUE(sink.ready());
    useSoundOutput(&sink);
    QFile tagged(path("tone.mp3"));
    QFile wave(path("tone.wav"));
    ASSERT_TRUE(tagged.open(QIODevice::ReadOnly) && wave.open(QIODevice::ReadOnly));
    const auto sample = [](const char *name) {
        QFile file(QuillonTest::sourcePath(QStringLiteral("tests/media/data/") + QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const struct
    {
        const char *file;
        QByteArray bytes;
    } cases[] = {
        {"notes.mp3", "These notes were saved under the name of a sound file.\n"},
        {"tag-only.mp3", tagged.read(40)},
        {"header-only.wav", wave.read(20)},
        {"session.wav", sample("sdp-named-mp4.mp4")},
        {"list.flac", sample("ffconcat-naming-cached-item-3.mp4")},
    };
    for (const auto &c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.file;
        QuillonTest::writeFile(path(QLatin1String(c.file)), c.bytes);
        QuillonTest::LogTail log;
        Shown shown = show(path(QLatin1String(c.file)));
        ASSERT_TRUE(shown.window.window && shown.video) << shown.window.errors.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.video->failed(); }, 60000)) << c.file;
        EXPECT_TRUE(showsPlaceholder(shown.window.window)) << c.file;
        EXPECT_EQ(shown.video->rebuilds(), 0) << c.file;
        EXPECT_TRUE(log.text().contains(QStringLiteral("Video %1: giving up on its player, because it is not a video file")
                                            .arg(QLatin1String(c.file))))
            << log.text().toStdString();
        // No player ever opened the sink.
        QString inputs;
        ASSERT_TRUE(sink.pactl({"list", "short", "sink-inputs"}, &inputs));
        EXPECT_TRUE(inputs.trimmed().isEmpty()) << c.file << ": " << inputs.toStdString();
    }
}
