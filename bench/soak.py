#!/usr/bin/env python3
"""Memory over many transitions: the built app shows a mixed channel (still image, GIF,
1080p video, CSS-animated page) full screen with a short item duration; every N transitions
the benchmark samples the app's RSS and the PSS of its whole process tree (web engine helpers
included) and at the end prints the growth per 1,000 transitions: the least-squares slope over
the samples after the warm-up, scaled to 1,000 (an extrapolation when fewer ran; it says so).
A transition is an item the playback model renders ("Rendering index" in the app's log).
Asserts nothing.

Those samples are meant to land as the same item starts, but when some switches are not
rendered (overtaken by the next one, as with many screens on a busy machine) successive
samples land in different items, whose memory differs, and their slope shows growth or
shrinkage that is not there. So the benchmark also samples at a fixed period (--period) and
prints, beside the figures above, the floor of each whole minute after the warm-up (the lowest
app RSS and tree PSS in that minute) and the least-squares slope of those floors in MB/min,
which does not depend on which item was on screen.

Run from the build folder, under an X server of the screen's size:

    xvfb-run -a -s "-screen 0 1920x1080x24" python3 build/bench/soak.py \
        [--transitions 1000] [--every 24] [--warmup 100] [--item-duration 3] [--path software|opengl] \
        [--screens 1] [--small-media] [--minutes M] [--period 5] [--env NAME=VALUE ...] [--app PATH]

--screens N pairs N channels that play the same items from the same moment, opens a screen
window for each and lays them out in a grid, so all screens switch together; transitions are
then counted per screen (the app's "Rendering index" lines divided by N). --small-media plays
640x360 items, the size of a screen in a grid of nine. --env sets variables for the app only
(e.g. MALLOC_ARENA_MAX=4 to try another allocator bound than the one the app sets at start);
--app runs another build (e.g. one from before a change). Besides the growth per 1,000
transitions it prints the growth per minute, the lowest, median and highest app RSS after the
warm-up (its floor, level and peaks), and the CPU of the app and of its whole process tree
over that time.

The playback model fades out for 2 s, renders, then fades in; the channel's item duration is
in whole seconds. 3 s is the shortest that switches every time: at 2 s the next index arrives
together with the render of the one before and many renders are overtaken (see --item-duration 2).
1,000 transitions at 3 s take about 50 minutes.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

PLAYLIST = ["still.png", "anim.gif", "clip.mp4", "anim.html"]


def slope(xs, ys):
    n = len(xs)
    mx, my = sum(xs) / n, sum(ys) / n
    den = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den if den else None


def minute_floors(samples, key, start):
    """The lowest `key` of the samples in each whole minute from `start` (seconds, on the
    samples' "t_s" clock), as [(minute, floor)]: minutes without a sample are left out, and so
    is the last minute unless a sample was taken at or after its end."""
    floors = {}
    end = max((x["t_s"] for x in samples), default=start)
    for x in samples:
        if x["t_s"] < start:
            continue
        minute = int((x["t_s"] - start) // 60)
        if start + (minute + 1) * 60 > end:
            continue
        floors[minute] = min(floors.get(minute, x[key]), x[key])
    return sorted(floors.items())


def floor_slope_per_min(floors):
    """The least-squares slope of per-minute floors in MB/min; None with fewer than two."""
    if len(floors) < 2:
        return None
    return slope([m for m, _ in floors], [f for _, f in floors])


class LogCounter:
    """Counts the app's "Rendering index" lines, reading only what was added since last time."""

    def __init__(self, path):
        self.tail, self.count = benchlib.LogTail(path), 0

    def update(self):
        self.count += sum(1 for line in self.tail.new_lines() if "Rendering index" in line)
        return self.count


def main():
    ap = benchlib.argument_parser(__file__, __doc__)
    ap.add_argument("--transitions", type=int, default=1000)
    ap.add_argument("--every", type=int, default=24,
                    help="sample every this many transitions (rounded up to whole rounds of the playlist, "
                         "so every sample is taken as the same item starts)")
    ap.add_argument("--warmup", type=int, default=100,
                    help="transitions left out of the growth fit (caches and allocator pools fill first)")
    ap.add_argument("--item-duration", type=int, default=3, help="seconds per item (whole seconds)")
    ap.add_argument("--path", choices=list(benchlib.PATHS), default="software")
    ap.add_argument("--screens", type=int, default=1, help="screen windows, each on a channel of its own, all switching "
                                                            "together")
    ap.add_argument("--small-media", action="store_true", help="640x360 items (in MEDIA/small), the size of a screen "
                                                                 "in a grid of nine")
    ap.add_argument("--minutes", type=float, help="end after this long even when fewer transitions ran")
    ap.add_argument("--period", type=float, default=5.0,
                    help="seconds between the fixed-period samples whose per-minute floors are reported")
    ap.add_argument("--env", action="append", default=[], metavar="NAME=VALUE", help="set for the app (repeatable)")
    ap.add_argument("--app", help="the app to run (default: quillon in the build folder)")
    ap.add_argument("--log", help="keep the app's output in this file")
    ap.add_argument("--json", help="write one JSON line per sample and the summary to this file")
    a = ap.parse_args()
    benchlib.prepare("soak", a)
    if a.small_media:
        a.media = os.path.join(a.media, "small")
    a.every = -(-max(1, a.every) // len(PLAYLIST)) * len(PLAYLIST)
    out = open(a.json, "w") if a.json else None

    def emit(obj):
        line = json.dumps(obj)
        print(line, file=sys.stderr, flush=True)
        if out:
            out.write(line + "\n")
            out.flush()

    env = dict(benchlib.PATHS[a.path])
    env.update(v.split("=", 1) for v in a.env)
    channels = [benchlib.CHANNEL] if a.screens == 1 else [f"{benchlib.CHANNEL}{i + 1:02}" for i in range(a.screens)]
    s = benchlib.Session(a.build, [os.path.join(a.media, f) for f in PLAYLIST], item_duration=a.item_duration,
                         env=env, log=a.log, channels=channels, app=a.app)
    samples = []
    periodic = []  # fixed-period samples: app RSS and tree PSS with the transitions so far
    try:
        app = s.launch()
        if benchlib.open_screen_windows(channels) is None:
            sys.exit("soak: the screen windows did not open")
        counter = LogCounter(s.log_path)
        t0 = time.time()
        next_at = 0
        next_period = t0
        # a stall of 20 item durations without a transition ends the run
        last_change, last_count = time.time(), -1
        while app.poll() is None:
            n = counter.update() // a.screens
            if n != last_count:
                last_change, last_count = time.time(), n
            if time.time() - last_change > 20 * a.item_duration + 30:
                emit({"stalled_at_transitions": n})
                break
            if time.time() >= next_period:
                next_period += a.period
                rss = benchlib.status_kb(app.pid, "VmRSS")
                if rss is not None:
                    pss = benchlib.tree_memory_mb(app.pid)[1]
                    sample = {"periodic": True, "transitions": n, "t_s": round(time.time() - t0, 1),
                              "rss_mb": round(rss / 1024, 1), "tree_pss_mb": round(pss, 1)}
                    periodic.append(sample)
                    if out:
                        out.write(json.dumps(sample) + "\n")
            over = a.minutes is not None and time.time() - t0 >= a.minutes * 60
            if n >= next_at or over:
                rss, pss, procs = benchlib.tree_memory_mb(app.pid)
                sample = {"transitions": n, "t_s": round(time.time() - t0, 1),
                          "rss_mb": round(benchlib.status_kb(app.pid, "VmRSS") / 1024, 1),
                          "hwm_mb": round(benchlib.status_kb(app.pid, "VmHWM") / 1024, 1),
                          "tree_rss_mb": round(rss, 1), "tree_pss_mb": round(pss, 1), "procs": procs,
                          # CPU seconds so far: the app's own, and its whole tree's
                          "app_cpu_s": round(benchlib.stat(app.pid)[2] / benchlib.CLK, 1),
                          "tree_cpu_s": round(benchlib.tree_ticks(app.pid) / benchlib.CLK, 1)}
                samples.append(sample)
                emit(sample)
                next_at = (n // a.every + 1) * a.every
                if n >= a.transitions or over:
                    break
            time.sleep(0.2)
        alive = app.poll() is None
        # how it ended when it ended by itself: exit code, or minus the signal's number
        ended = None if alive else app.returncode
    finally:
        s.close()

    elapsed = samples[-1]["t_s"] if samples else 0
    done = samples[-1]["transitions"] if samples else 0
    fit = [x for x in samples if x["transitions"] >= a.warmup]
    summary = {"summary": True, "path": a.path, "screens": a.screens, "env": a.env,
               "item_duration_s": a.item_duration, "transitions": done,
               "seconds": elapsed, "alive_at_end": alive, "ended_with": ended,
               # 1.0 when every item the channel switched to was rendered
               "rendered_per_switch": round(done * a.item_duration / elapsed, 2) if elapsed else None}
    for key in ("rss_mb", "tree_pss_mb", "tree_rss_mb"):
        k = slope([x["transitions"] for x in fit], [x[key] for x in fit]) if len(fit) >= 2 else None
        summary[key + "_per_1000"] = round(k * 1000, 1) if k is not None else None
        if fit:
            summary[key + "_first_last"] = [fit[0][key], fit[-1][key]]
    if len(fit) >= 2:
        k = slope([x["t_s"] for x in fit], [x["rss_mb"] for x in fit])
        summary["rss_mb_per_min"] = round(k * 60, 2) if k is not None else None
        rss = sorted(x["rss_mb"] for x in fit)
        summary["rss_mb_floor_median_peak"] = [rss[0], rss[len(rss) // 2], rss[-1]]
        span = fit[-1]["t_s"] - fit[0]["t_s"]
        for key in ("app_cpu_s", "tree_cpu_s"):
            summary[key.replace("_s", "_pct")] = round(100 * (fit[-1][key] - fit[0][key]) / span, 1) if span else None
    # the fixed-period samples after the warm-up, in whole minutes from the first of them
    after = [x for x in periodic if x["transitions"] >= a.warmup]
    summary["period_s"] = a.period
    if after:
        for key in ("rss_mb", "tree_pss_mb"):
            floors = minute_floors(after, key, after[0]["t_s"])
            summary[key + "_minute_floors"] = [f for _, f in floors]
            k = floor_slope_per_min(floors)
            summary[key + "_floor_per_min"] = round(k, 2) if k is not None else None
    emit(summary)
    measured = max(0, done - a.warmup)
    extrapolated = f" (extrapolated from {measured})" if measured < 1000 else ""
    print()
    screens = f"{a.screens} screens switching together, " if a.screens > 1 else ""
    print(f"soak: {screens}{done} transitions of {len(PLAYLIST)} mixed items, {a.item_duration} s each, {a.path} path, "
          f"{elapsed / 60:.1f} min, {summary['rendered_per_switch']} renders per channel switch, "
          f"{'still running' if alive else f'APP ENDED ({ended})'} at the end")
    print(f"growth per 1,000 transitions after the first {a.warmup}{extrapolated}:")
    for key, what in (("rss_mb", "app RSS"), ("tree_pss_mb", "tree PSS"), ("tree_rss_mb", "tree RSS")):
        first_last = summary.get(key + "_first_last")
        span = f"  ({first_last[0]} -> {first_last[1]} MB)" if first_last else ""
        print(f"  {what:<9} {summary[key + '_per_1000']} MB{span}")
    if "rss_mb_per_min" in summary:
        floor, median, peak = summary["rss_mb_floor_median_peak"]
        print(f"after the warm-up: app RSS {summary['rss_mb_per_min']} MB/min, floor {floor} MB, median {median} MB, "
              f"peak {peak} MB; "
              f"CPU of one core: app {summary['app_cpu_pct']} %, tree {summary['tree_cpu_pct']} %")
    print(f"sampled every {a.period:g} s after the warm-up, per-minute floors:")
    for key, what in (("rss_mb", "app RSS"), ("tree_pss_mb", "tree PSS")):
        floors = summary.get(key + "_minute_floors") or []
        if len(floors) < 2:
            print(f"  {what:<9} fewer than two whole minutes after the warm-up ({len(floors)})")
            continue
        print(f"  {what:<9} {summary[key + '_floor_per_min']:+} MB/min over {len(floors)} minutes "
              f"({floors[0]} -> {floors[-1]} MB, lowest {min(floors)}, highest {max(floors)})")


if __name__ == "__main__":
    main()
