#!/usr/bin/env python3
"""What showing one item costs: for each case (still image, 15 fps GIF, 1080p30 H.264 loop,
CSS-animated page) on each graphics path, the built app shows the one file as a one-item
channel full screen, and after its first picture and fade-in the benchmark samples, over a
window: CPU of the whole process tree (the web engine's helpers included), visible screen
updates per second, CPU per shown frame, RSS and PSS. Prints a table; asserts nothing.

Run from the build folder, under an X server of the screen's size:

    xvfb-run -a -s "-screen 0 1920x1080x24" python3 build/bench/media_cost.py \
        [--cases image,gif,video,page] [--paths software,opengl] [--window 20] [--reps 1] \
        [--cpus 2-5] [--json results.jsonl] [--shots DIR]

Paths: `software` sets QUILLON_GRAPHICS=software and QT_QUICK_BACKEND=software, `opengl` sets
QUILLON_GRAPHICS=opengl. Test media are made once with ffmpeg into build/bench/media.
Screen updates are counted after the CPU window, from 60 fps grabs of the screen, so the
grabbing does not compete with the app while its CPU is measured.
"""
import os
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

CASES = {"image": "still.png", "gif": "anim.gif", "video": "clip.mp4", "page": "anim.html"}
PATHS = benchlib.PATHS
FADE_IN_S = 2.0


def run_case(a, case, path):
    res = {"case": case, "path": path}
    s = benchlib.Session(a.build, [os.path.join(a.media, CASES[case])], item_duration=3600, env=PATHS[path],
                         log=os.path.join(a.logs, f"{case}-{path}.log") if a.logs else None)
    try:
        app = s.launch()
        shown = benchlib.open_screen_window()
        if shown is None:
            res["error"] = "no screen window"
            return res
        # Without a picture the run is still measured (it costs what it costs) and marked.
        seen = benchlib.wait_for_picture(a.picture_timeout)
        res["picture"] = seen is not None
        res["first_picture_s"] = round(seen - s.started, 2) if seen else None
        time.sleep(FADE_IN_S + a.settle)
        with open("/proc/loadavg") as f:
            res["load"] = float(f.read().split()[0])
        t0, c0 = time.time(), benchlib.tree_ticks(app.pid)
        mem = []
        for k in range(4):      # memory four times over the window
            time.sleep(a.window / 4)
            mem.append(benchlib.tree_memory_mb(app.pid))
        t1, c1 = time.time(), benchlib.tree_ticks(app.pid)
        res["cpu_pct"] = round(100.0 * (c1 - c0) / benchlib.CLK / (t1 - t0), 1)
        res["rss_mb"] = round(statistics.mean(m[0] for m in mem))
        res["pss_mb"] = round(statistics.mean(m[1] for m in mem))
        res["procs"] = mem[-1][2]
        fps = benchlib.screen_updates_per_s(a.count_window)
        res["fps"] = round(fps, 1) if fps is not None else None
        if a.shots:
            benchlib.screenshot(os.path.join(a.shots, f"{case}-{path}.png"))
        res["alive"] = app.poll() is None
    finally:
        res["drawn_by"] = chosen_path(s.log_path)
        s.close()
    return res


def chosen_path(log_path):
    """The graphics path the app logged at start ("OpenGL", "software"), or "-" when it logs none."""
    try:
        with open(log_path, errors="replace") as f:
            for line in f:
                m = re.search(r"Graphics: (\w+)", line)
                if m:
                    return m.group(1)
    except OSError:
        pass
    return "-"


def ms_per_frame(r):
    # CPU time (ms of one core) per shown frame; a still picture shows no frames.
    return round(10.0 * r["cpu_pct"] / r["fps"], 1) if r.get("fps") and r["fps"] >= 1 else None


def print_table(results):
    print()
    print(f"{'case':<7} {'path':<9} {'drawn by':<8} {'n':>2} {'CPU %':>7} {'frames/s':>9} {'CPU ms/frame':>13} "
          f"{'RSS MB':>7} {'PSS MB':>7} {'procs':>5} {'first s':>8} {'load':>5}")
    groups = benchlib.grouped(results, lambda r: (r["case"], r["path"]))
    for (case, path), rs in groups.items():
        ok = [r for r in rs if "error" not in r]
        if not ok:
            print(f"{case:<7} {path:<9} {'':<8} {len(rs):>2}  failed: {rs[0]['error']}")
            continue

        def med(key):
            vals = [r[key] for r in ok if r.get(key) is not None]
            return statistics.median(vals) if vals else None

        cpu, fps = med("cpu_pct"), med("fps")
        first = med("first_picture_s")
        first = f"{first:8.2f}" if first is not None else "no"
        missing = sum(1 for r in ok if not r["picture"])
        note = f"  no picture in {missing} of {len(ok)} runs" if missing else ""
        per = ms_per_frame({"cpu_pct": cpu, "fps": fps}) if cpu is not None else None
        drawn = "/".join(sorted({r["drawn_by"] for r in ok}))
        print(f"{case:<7} {path:<9} {drawn:<8} {len(ok):>2} {cpu:>7.1f} {fps if fps is not None else float('nan'):>9.1f} "
              f"{per if per is not None else '-':>13} {med('rss_mb'):>7.0f} {med('pss_mb'):>7.0f} "
              f"{med('procs'):>5.0f} {first:>8} {med('load'):>5.1f}{note}")
    print()
    print("drawn by: the graphics path the app says it chose (\"-\": it says none);")
    print("CPU %: whole process tree, % of one core; frames/s: visible screen updates (60 fps grabs);")
    print("RSS summed over the tree's processes (shared pages counted per process), PSS shares them;")
    print("first s: launch to first picture (includes opening the screen window; \"no\": no picture")
    print("within the time-out, the run is measured anyway); load: 1-min load average during the run.")


def main():
    ap = benchlib.argument_parser(__file__, __doc__)
    ap.add_argument("--cases", default=",".join(CASES))
    ap.add_argument("--paths", default=",".join(PATHS))
    ap.add_argument("--reps", type=int, default=1, help="runs per case and path, alternating paths")
    ap.add_argument("--settle", type=float, default=3.0, help="seconds after the fade-in before sampling")
    ap.add_argument("--window", type=float, default=20.0, help="seconds of CPU and memory sampling")
    ap.add_argument("--count-window", type=float, default=5.0, help="seconds of counting screen updates")
    ap.add_argument("--picture-timeout", type=float, default=45.0,
                    help="seconds to wait for the first picture")
    ap.add_argument("--json", help="append one JSON line per run to this file")
    ap.add_argument("--shots", help="save a full screenshot of each run here")
    ap.add_argument("--logs", help="keep the app's output of each run here")
    a = ap.parse_args()
    for unknown in set(a.cases.split(",")) - set(CASES):
        sys.exit(f"media_cost: unknown case {unknown}")
    for unknown in set(a.paths.split(",")) - set(PATHS):
        sys.exit(f"media_cost: unknown graphics path {unknown}")
    benchlib.prepare("media_cost", a)
    for d in (a.shots, a.logs):
        if d:
            os.makedirs(d, exist_ok=True)
    results = []
    for rep in range(a.reps):
        for case in a.cases.split(","):
            for path in a.paths.split(","):
                r = run_case(a, case, path)
                r["rep"] = rep + 1
                results.append(r)
                benchlib.report_run(r, a.json)
    print_table(results)


if __name__ == "__main__":
    main()
