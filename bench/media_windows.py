#!/usr/bin/env python3
"""One video per screen, side by side with Chromium: the 1080p30 H.264 loop in 1, 2 and 4
windows at once, each window a quarter of a 3840x2160 screen, shown by Quillon's media views
(`bench_media_views windows`, on the graphics path given) and by Chromium in two forms, each
window a frameless app window playing the file in a looping <video>:

  chromium-one   one browser with one profile and N `--app` windows (Chromium's cheapest form)
  chromium-each  a browser of its own, with its own profile, per window (a kiosk per screen)

Alternates the programs, count by count, rep by rep. Per run: frames/s of each window, CPU of
the whole process tree (% of one core), CPU ms per shown frame (all windows' frames) and the
load that others put on the cores of the run. Prints every repetition with Quillon's ratio to
each Chromium form, then medians and ranges; asserts nothing.

Run from the build folder, under an X server of that size, pinned like the comparison:

    xvfb-run -a -s "-screen 0 3840x2160x24" python3 build/bench/media_windows.py \\
        [--counts 1,2,4] [--progs quillon,chromium-one,chromium-each] [--path software] \\
        [--reps 3] [--window 20] [--cpus 0-3] [--json results.jsonl] [--shots DIR]

Quillon's frames are those its players drew into the windows; Chromium's are the frames each
<video> presented (requestVideoFrameCallback's presentedFrames), read from its console log.
Chromium is Debian's `chromium` package (for this benchmark only), started without its GPU
process and sandbox, with a fresh profile per run; it reads only the local page and file,
its background networking, component updates and sync off. Others' load: the busy time of
the run's cores (--cpus, else all) less the run's own CPU, in % of one core, over the window.
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SETTLE_S = 5.0

# The page of one Chromium window: the clip looping, its presented frames logged every 0.5 s.
PAGE = """<!doctype html><html><head><style>
html,body{margin:0;height:100%;background:#000;overflow:hidden}
video{width:100%;height:100%;object-fit:contain;display:block}
</style></head><body><video id="v" src="CLIP" autoplay loop muted playsinline></video><script>
const w = new URLSearchParams(location.search).get("w") || "0";
const v = document.getElementById("v");
let presented = 0;
function count(now, meta) { presented = meta.presentedFrames; v.requestVideoFrameCallback(count); }
v.requestVideoFrameCallback(count);
document.title = `bench-window ${w}`;
setInterval(() => console.log(`bench-window ${w} ${presented} ${performance.timeOrigin + performance.now()}`), 500);
</script></body></html>
"""

LINE = re.compile(r'bench-window (\d+) (\d+) ([0-9.]+)')


def screenshot(a, name):
    if a.shots:
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0",
                        "-video_size", f"{a.screen[0]}x{a.screen[1]}", "-i", os.environ["DISPLAY"], "-frames:v", "1",
                        os.path.join(a.shots, name)])


def busy_ticks(cpus):
    """Busy clock ticks of the given cores (all when None) since boot, from /proc/stat."""
    total = 0
    with open("/proc/stat") as f:
        for line in f:
            m = re.match(r"cpu(\d+) (.*)", line)
            if m and (cpus is None or int(m.group(1)) in cpus):
                v = [int(x) for x in m.group(2).split()]
                total += v[0] + v[1] + v[2] + v[5] + v[6] + v[7]   # user nice system irq softirq steal
    return total


class Window:
    """CPU of a process tree and of the run's cores between start() and stop()."""

    def __init__(self, a, roots):
        self.a, self.roots = a, roots

    def ticks(self):
        return sum(benchlib.tree_ticks(pid) for pid in self.roots)

    def start(self):
        self.t0, self.c0, self.b0 = time.time(), self.ticks(), busy_ticks(self.a.cpu_set)

    def stop(self):
        t1, c1, b1 = time.time(), self.ticks(), busy_ticks(self.a.cpu_set)
        seconds = t1 - self.t0
        own = (c1 - self.c0) / benchlib.CLK
        self.t1 = t1
        self.cpu_pct = 100.0 * own / seconds
        self.others_pct = round(max(0.0, 100.0 * ((b1 - self.b0) / benchlib.CLK - own) / seconds), 1)


def run_quillon(a, count, work):
    env = dict(os.environ, **benchlib.PATHS[a.path])
    cmd = [os.path.join(a.build, "bench", "bench_media_views"), "windows", a.clip, str(int(a.window)), str(count)]
    log_path = os.path.join(work, f"quillon-{count}.log")
    with open(log_path, "w") as log:
        app = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=log, text=True)
    window = Window(a, [app.pid])
    result = {"error": "no figures"}
    # A bench that hangs is ended, which ends its output.
    timed_out = threading.Event()
    watchdog = threading.Timer(a.window + 120, lambda: (timed_out.set(), app.kill()))
    watchdog.start()
    try:
        # The bench says when it starts and ends its window, and then prints its figures.
        for line in app.stdout:
            if line.startswith("measuring"):
                window.start()
                if a.shots:
                    time.sleep(a.window / 2)
                    screenshot(a, f"quillon-{count}.png")
            elif line.startswith("measured"):
                window.stop()
            elif line.startswith("{"):
                r = json.loads(line)
                result = {"cpu_pct": r["cpu_percent"], "fps": r["video_fps"], "ms_per_frame": r["cpu_ms_per_shown_frame"],
                          "others_pct": getattr(window, "others_pct", None)}
                break
    finally:
        watchdog.cancel()
        if timed_out.is_set():
            result = {"error": "time-out"}
        benchlib.stop(app)
    if "error" in result:
        with open(log_path, errors="replace") as log:
            result["error"] += ": " + log.read()[-300:]
    return result


def read_counts(log_path):
    """window -> list of (seconds, presented frames) from Chromium's console log."""
    counts = {}
    try:
        with open(log_path, errors="replace") as f:
            for m in LINE.finditer(f.read()):
                counts.setdefault(int(m.group(1)), []).append((float(m.group(3)) / 1000.0, int(m.group(2))))
    except OSError:
        pass
    return counts


CHROMIUM = ["chromium", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--no-first-run", "--disable-quic", "--autoplay-policy=no-user-gesture-required",
            "--enable-logging=stderr", "--v=0"]


def run_chromium(a, count, work, one_browser):
    """count app windows, each at its corner of the screen: in one browser with one profile
    (one_browser), else in a browser of its own with its own profile per window."""
    page = os.path.join(work, "page.html")
    with open(page, "w") as f:
        f.write(PAGE.replace("CLIP", "file://" + a.clip))
    log_path = os.path.join(work, f"chromium-{count}.log")
    w, h = a.screen[0] // 2, a.screen[1] // 2
    tiles = [((i % 2) * w, (i // 2) * h) for i in range(count)]
    apps, profiles = [], []
    display = benchlib.Display()
    try:
        with open(log_path, "w") as log:
            for i, (x, y) in enumerate(tiles):
                if not profiles or not one_browser:
                    profiles.append(tempfile.mkdtemp(dir=work))
                cmd = CHROMIUM + [f"--user-data-dir={profiles[-1]}", f"--window-position={x},{y}",
                                  f"--window-size={w},{h}", f"--app=file://{page}?w={i}"]
                apps.append(subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, start_new_session=True))
                if one_browser:
                    # The next launch hands its window to this browser once it runs.
                    deadline = time.time() + 60
                    while time.time() < deadline and i not in read_counts(log_path):
                        time.sleep(0.2)
        deadline = time.time() + 60
        while time.time() < deadline and len(read_counts(log_path)) < count:
            time.sleep(0.5)
        # Windows that a running browser opens may not be where they were asked to be.
        for i, tile in enumerate(tiles):
            found = display.find(f"bench-window {i}")
            if found and (found[3], found[4], found[5], found[6]) != (*tile, w, h):
                display.move_resize(found[0], *tile, w, h)
        time.sleep(SETTLE_S)
        window = Window(a, [app.pid for app in apps])
        window.start()
        time.sleep(a.window)
        window.stop()
        screenshot(a, f"chromium-{'one' if one_browser else 'each'}-{count}.png")
        time.sleep(1.0)
    finally:
        display.close()
        for app in reversed(apps):
            benchlib.stop(app)
        for profile in profiles:
            shutil.rmtree(profile, ignore_errors=True)
    counts = read_counts(log_path)
    fps = []
    for i in range(count):
        inside = [c for c in counts.get(i, []) if window.t0 <= c[0] <= window.t1]
        fps.append(round((inside[-1][1] - inside[0][1]) / (inside[-1][0] - inside[0][0]), 1)
                   if len(inside) >= 2 and inside[-1][0] > inside[0][0] else 0.0)
    shown = sum(fps)
    return {"cpu_pct": round(window.cpu_pct, 1), "fps": fps,
            "ms_per_frame": round(10.0 * window.cpu_pct / shown, 2) if shown else None, "others_pct": window.others_pct}


PROGRAMS = {"quillon": run_quillon,
            "chromium-one": lambda a, count, work: run_chromium(a, count, work, True),
            "chromium-each": lambda a, count, work: run_chromium(a, count, work, False)}


def span(values, digits=1):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    med = statistics.median(values)
    return (f"{med:.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})" if len(values) > 1
            else f"{med:.{digits}f}")


def label(r):
    return r["prog"] + (f"-{r['path']}" if r["prog"] == "quillon" else "")


def print_repetitions(results):
    """Every repetition: each program's figures, and Quillon's CPU per frame over each Chromium form's."""
    print()
    print(f"{'windows':>7} {'rep':>3} {'program':<18} {'frames/s per window':<26} {'CPU %':>6} {'ms/frame':>8} "
          f"{'others %':>8} {'Quillon/this':>12}")
    runs = benchlib.grouped(results, lambda r: (r["windows"], r["rep"]))
    for (count, rep), rs in sorted(runs.items()):
        quillon = next((r for r in rs if r["prog"] == "quillon" and r.get("ms_per_frame")), None)
        for r in rs:
            if "error" in r:
                print(f"{count:>7} {rep:>3} {label(r):<18} failed: {r['error']}")
                continue
            ratio = ""
            if r["prog"] != "quillon" and quillon and r.get("ms_per_frame"):
                ratio = f"{quillon['ms_per_frame'] / r['ms_per_frame']:.2f}"
            others = "-" if r.get("others_pct") is None else f"{r['others_pct']:.0f}"
            fps = ", ".join(f"{f:.1f}" for f in r["fps"])
            print(f"{count:>7} {rep:>3} {label(r):<18} {fps:<26} {r['cpu_pct']:>6.1f} "
                  f"{r['ms_per_frame'] if r['ms_per_frame'] is not None else '-':>8} {others:>8} {ratio:>12}")


def print_table(results):
    print()
    print(f"{'windows':>7} {'program':<18} {'n':>2} {'CPU % (range)':>20} {'frames/s per window (range)':>30} "
          f"{'CPU ms/frame (range)':>22} {'Quillon/this (range)':>22} {'load':>5}")
    groups = benchlib.grouped(results, lambda r: (r["windows"], r["prog"]))
    quillon_ms = {(r["windows"], r["rep"]): r["ms_per_frame"] for r in results
                  if r["prog"] == "quillon" and r.get("ms_per_frame")}
    for (count, prog), rs in sorted(groups.items()):
        ok = [r for r in rs if "error" not in r]
        if not ok:
            print(f"{count:>7} {label(rs[0]):<18} {len(rs):>2}  failed: {rs[0]['error']}")
            continue
        ratios = [quillon_ms[(r["windows"], r["rep"])] / r["ms_per_frame"] for r in ok
                  if prog != "quillon" and r.get("ms_per_frame") and (r["windows"], r["rep"]) in quillon_ms]
        print(f"{count:>7} {label(ok[0]):<18} {len(ok):>2} {span([r['cpu_pct'] for r in ok]):>20} "
              f"{span([f for r in ok for f in r['fps']]):>30} {span([r['ms_per_frame'] for r in ok]):>22} "
              f"{span(ratios, 2) if ratios else '-':>22} {statistics.median(r['load'] for r in ok):>5.1f}")
    print()
    print("CPU %: whole process tree, % of one core; frames/s: each window's shown frames (median and range")
    print("over every window of every run); CPU ms/frame: CPU time over the frames of all windows;")
    print("Quillon/this: Quillon's CPU ms/frame over this program's, repetition by repetition; others %:")
    print("what other processes used of the run's cores, in % of one core; load: 1-min load average at the")
    print("start of the run.")


def main():
    ap = benchlib.argument_parser(__file__, __doc__)
    ap.add_argument("--counts", default="1,2,4", help="numbers of windows (1 to 4)")
    ap.add_argument("--progs", default="quillon,chromium-one,chromium-each", help="of " + ",".join(PROGRAMS))
    ap.add_argument("--path", default="software", choices=list(benchlib.PATHS), help="Quillon's graphics path")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--window", type=float, default=20.0, help="seconds of sampling after a 5 s settle")
    ap.add_argument("--clip", help="the video (default: the test media's 1080p30 H.264 loop)")
    ap.add_argument("--json", help="append one JSON line per run to this file")
    ap.add_argument("--shots", help="save a screenshot of each run here")
    a = ap.parse_args()
    benchlib.prepare("media_windows", a)
    a.cpu_set = os.sched_getaffinity(0) if a.cpus else None
    if a.shots:
        os.makedirs(a.shots, exist_ok=True)
    a.clip = os.path.abspath(a.clip or os.path.join(a.media, "clip.mp4"))
    out = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
    m = re.search(r"dimensions:\s+(\d+)x(\d+)", out)
    a.screen = (int(m.group(1)), int(m.group(2))) if m else (3840, 2160)
    progs = a.progs.split(",")
    unknown = [p for p in progs if p not in PROGRAMS]
    if unknown:
        sys.exit(f"media_windows: unknown programs {','.join(unknown)} (known: {','.join(PROGRAMS)})")
    if any(p.startswith("chromium") for p in progs) and not shutil.which("chromium"):
        sys.exit("media_windows: chromium is not installed (apt-get install chromium)")
    results = []
    with tempfile.TemporaryDirectory() as work:
        for rep in range(a.reps):
            for count in (int(c) for c in a.counts.split(",")):
                for prog in progs:
                    with open("/proc/loadavg") as f:
                        load = float(f.read().split()[0])
                    r = PROGRAMS[prog](a, count, work)
                    r.update({"windows": count, "prog": prog, "path": a.path, "rep": rep + 1, "load": load})
                    results.append(r)
                    benchlib.report_run(r, a.json)
    print_repetitions(results)
    print_table(results)


if __name__ == "__main__":
    main()
