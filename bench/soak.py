#!/usr/bin/env python3
"""Memory over many transitions: the built app shows a mixed channel (still image, GIF,
1080p video, CSS-animated page) full screen with a short item duration; every N transitions
the benchmark samples the app's RSS and the PSS of its whole process tree (web engine helpers
included) and at the end prints the growth per 1,000 transitions: the least-squares slope over
the samples after the warm-up, scaled to 1,000 (an extrapolation when fewer ran; it says so).
A transition is an item the playback model renders ("Rendering index" in the app's log).
Asserts nothing.

Run from the build folder, under an X server of the screen's size:

    xvfb-run -a -s "-screen 0 1920x1080x24" python3 build/bench/soak.py \
        [--transitions 1000] [--every 24] [--warmup 100] [--item-duration 3] [--path software|opengl]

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


def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def slope(xs, ys):
    n = len(xs)
    mx, my = sum(xs) / n, sum(ys) / n
    den = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den if den else None


class LogCounter:
    """Counts the app's "Rendering index" lines, reading only what was added since last time."""

    def __init__(self, path):
        self.path, self.offset, self.count, self.rest = path, 0, 0, b""

    def update(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = self.rest + f.read()
            self.offset = f.tell()
        lines = data.split(b"\n")
        self.rest = lines.pop()
        self.count += sum(1 for line in lines if b"Rendering index" in line)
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
    ap.add_argument("--log", help="keep the app's output in this file")
    ap.add_argument("--json", help="write one JSON line per sample and the summary to this file")
    a = ap.parse_args()
    benchlib.prepare("soak", a)
    a.every = -(-max(1, a.every) // len(PLAYLIST)) * len(PLAYLIST)
    out = open(a.json, "w") if a.json else None

    def emit(obj):
        line = json.dumps(obj)
        print(line, file=sys.stderr, flush=True)
        if out:
            out.write(line + "\n")
            out.flush()

    s = benchlib.Session(a.build, [os.path.join(a.media, f) for f in PLAYLIST], item_duration=a.item_duration,
                         env=benchlib.PATHS[a.path], log=a.log)
    samples = []
    try:
        app = s.launch()
        if benchlib.open_screen_window() is None:
            sys.exit("soak: the screen window did not open")
        counter = LogCounter(s.log_path)
        t0 = time.time()
        next_at = 0
        # a stall of 20 item durations without a transition ends the run
        last_change, last_count = time.time(), -1
        while app.poll() is None:
            n = counter.update()
            if n != last_count:
                last_change, last_count = time.time(), n
            if time.time() - last_change > 20 * a.item_duration + 30:
                emit({"stalled_at_transitions": n})
                break
            if n >= next_at:
                rss, pss, procs = benchlib.tree_memory_mb(app.pid)
                sample = {"transitions": n, "t_s": round(time.time() - t0, 1),
                          "rss_mb": round(status_kb(app.pid, "VmRSS") / 1024, 1),
                          "hwm_mb": round(status_kb(app.pid, "VmHWM") / 1024, 1),
                          "tree_rss_mb": round(rss, 1), "tree_pss_mb": round(pss, 1), "procs": procs}
                samples.append(sample)
                emit(sample)
                next_at = (n // a.every + 1) * a.every
                if n >= a.transitions:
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
    summary = {"summary": True, "path": a.path, "item_duration_s": a.item_duration, "transitions": done,
               "seconds": elapsed, "alive_at_end": alive, "ended_with": ended,
               # 1.0 when every item the channel switched to was rendered
               "rendered_per_switch": round(done * a.item_duration / elapsed, 2) if elapsed else None}
    for key in ("rss_mb", "tree_pss_mb", "tree_rss_mb"):
        k = slope([x["transitions"] for x in fit], [x[key] for x in fit]) if len(fit) >= 2 else None
        summary[key + "_per_1000"] = round(k * 1000, 1) if k is not None else None
        if fit:
            summary[key + "_first_last"] = [fit[0][key], fit[-1][key]]
    emit(summary)
    measured = max(0, done - a.warmup)
    extrapolated = f" (extrapolated from {measured})" if measured < 1000 else ""
    print()
    print(f"soak: {done} transitions of {len(PLAYLIST)} mixed items, {a.item_duration} s each, {a.path} path, "
          f"{elapsed / 60:.1f} min, {summary['rendered_per_switch']} renders per channel switch, "
          f"{'still running' if alive else f'APP ENDED ({ended})'} at the end")
    print(f"growth per 1,000 transitions after the first {a.warmup}{extrapolated}:")
    for key, what in (("rss_mb", "app RSS"), ("tree_pss_mb", "tree PSS"), ("tree_rss_mb", "tree RSS")):
        first_last = summary.get(key + "_first_last")
        span = f"  ({first_last[0]} -> {first_last[1]} MB)" if first_last else ""
        print(f"  {what:<9} {summary[key + '_per_1000']} MB{span}")


if __name__ == "__main__":
    main()
