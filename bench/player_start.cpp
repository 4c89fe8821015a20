// What mpv's built-in scripts (the stats overlay, the console, the automatic profiles) cost a
// player: a core made with them (mpv's defaults) against one made without them (as the video
// view makes its players), alternating, ROUNDS rounds (default 12) of PLAYERS players each
// (default 8) kept alive together. Per configuration: the time from mpv_create until the core
// has loaded a short sound file (to the null sound output), the threads and the resident memory
// each player adds while the players live, with medians and their ratio (without / with).
// usage: bench_player_start [ROUNDS] [PLAYERS]   (needs ffmpeg to make the sound file)
#include "media/views/MpvLibrary.h"
#include "ProcessStatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <vector>

using CoreAsset::MpvLibrary;

namespace {

// A core with the players' options of interest, the built-in scripts on or off, that has
// loaded `file`; its start time in ms (-1 when it failed).
mpv_handle *startPlayer(const MpvLibrary &mpv, bool scripts, const QByteArray &file, double *ms)
{
    QElapsedTimer clock;
    clock.start();
    mpv_handle *handle = mpv.create();
    if (!handle)
        return nullptr;
    const char *builtIn = scripts ? "yes" : "no";
    const std::pair<const char *, const char *> options[] = {
        {"vo", "libmpv"},          {"ao", "null"},        {"idle", "yes"},
        {"config", "no"},          {"load-scripts", "no"}, {"osc", "no"},
        {"ytdl", "no"},            {"loop-file", "inf"},   {"load-stats-overlay", builtIn},
        {"load-osd-console", builtIn}, {"load-auto-profiles", scripts ? "auto" : "no"},
    };
    for (const auto &[name, value] : options)
        mpv.set_option_string(handle, name, value);
    if (mpv.initialize(handle) < 0) {
        mpv.terminate_destroy(handle);
        return nullptr;
    }
    const char *load[] = {"loadfile", file.constData(), nullptr};
    mpv.command_async(handle, 0, load);
    *ms = -1;
    for (;;) {
        mpv_event *event = mpv.wait_event(handle, 30);
        if (event->event_id == MPV_EVENT_NONE || event->event_id == MPV_EVENT_END_FILE)
            break;
        if (event->event_id == MPV_EVENT_FILE_LOADED) {
            *ms = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    return handle;
}

struct Round
{
    double startMs;    // median start of the round's players
    double rssKiB;     // per player
    double threads;    // per player
};

Round round(const MpvLibrary &mpv, bool scripts, const QByteArray &file, int players)
{
    const double rssBefore = processStatus("VmRSS:");
    const double threadsBefore = processStatus("Threads:");
    std::vector<mpv_handle *> handles;
    std::vector<double> starts;
    for (int i = 0; i < players; ++i) {
        double ms = -1;
        if (mpv_handle *handle = startPlayer(mpv, scripts, file, &ms))
            handles.push_back(handle);
        if (ms >= 0)
            starts.push_back(ms);
    }
    const double rssAfter = processStatus("VmRSS:");
    const double threadsAfter = processStatus("Threads:");
    for (mpv_handle *handle : handles)
        mpv.terminate_destroy(handle);
    std::sort(starts.begin(), starts.end());
    const double count = std::max<double>(1, double(handles.size()));
    return {starts.empty() ? -1 : starts[starts.size() / 2], (rssAfter - rssBefore) / count,
            (threadsAfter - threadsBefore) / count};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 12;
    const int players = argc > 2 ? std::max(1, atoi(argv[2])) : 8;
    const MpvLibrary *mpv = MpvLibrary::load();
    QTemporaryDir dir;
    const QString sound = dir.filePath(QStringLiteral("tone.mp3"));
    if (!mpv || QProcess::execute(QStringLiteral("ffmpeg"), {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                             "sine=frequency=440:duration=2", sound})
                    != 0) {
        std::fputs("needs libmpv and ffmpeg\n", stderr);
        return 1;
    }
    const QByteArray file = sound.toUtf8();
    round(*mpv, true, file, 1);   // warm-up: the library's and the scripts' first start
    round(*mpv, false, file, 1);
    std::vector<double> start[2], rss[2], threads[2];
    for (int r = 0; r < rounds; ++r) {
        // Alternating, so that both see the same machine.
        for (const bool scripts : r % 2 ? std::vector<bool>{false, true} : std::vector<bool>{true, false}) {
            const Round measured = round(*mpv, scripts, file, players);
            start[scripts].push_back(measured.startMs);
            rss[scripts].push_back(measured.rssKiB);
            threads[scripts].push_back(measured.threads);
        }
    }
    std::printf("%d rounds of %d players alive together (medians over rounds)\n", rounds, players);
    std::printf("%-28s %14s %16s %18s\n", "player", "start (ms)", "threads/player", "memory/player (KiB)");
    for (const bool scripts : {true, false})
        std::printf("%-28s %14.1f %16.1f %18.0f\n", scripts ? "with built-in scripts" : "without (the view's players)",
                    median(start[scripts]), median(threads[scripts]), median(rss[scripts]));
    std::printf("%-28s %14.2f %16.2f %18.2f\n", "ratio without / with", median(start[0]) / median(start[1]),
                median(threads[0]) / median(threads[1]), median(rss[0]) / median(rss[1]));
    return 0;
}
