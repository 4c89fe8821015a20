#!/usr/bin/env python3
"""One video per screen, side by side with Chromium: the 1080p30 H.264 loop in 1, 2 and 4
windows at once, each window a quarter of a 3840x2160 screen, shown by Quillon's media views
(`bench_media_views windows`, on the graphics path given) and by Chromium (a browser of its
own per screen, as a kiosk per screen, each a frameless app window playing the file in a
looping <video>). Alternates the programs, count by count, rep by rep. Per run: frames/s of
each window, CPU of the whole process tree (% of one core) and CPU ms per shown frame (all
windows' frames). Prints medians and ranges; asserts nothing.

Run from the build folder, under an X server of that size, pinned like the comparison:

    xvfb-run -a -s "-screen 0 3840x2160x24" python3 build/bench/media_windows.py \\
        [--counts 1,2,4] [--progs quillon,chromium] [--path software] [--reps 3] \\
        [--window 20] [--cpus 0-3] [--json results.jsonl] [--shots DIR]

Quillon's frames are those its players drew into the windows; Chromium's are the frames each
<video> presented (requestVideoFrameCallback's presentedFrames), read from its console log.
Chromium is Debian's `chromium` package (for this benchmark only); it reads only the local
page and file, its background networking off.
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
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
setInterval(() => console.log(`bench-window ${w} ${presented} ${performance.timeOrigin + performance.now()}`), 500);
</script></body></html>
"""

LINE = re.compile(r'bench-window (\d+) (\d+) ([0-9.]+)')


def screenshot(a, name):
    if a.shots:
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0",
                        "-video_size", f"{a.screen[0]}x{a.screen[1]}", "-i", os.environ["DISPLAY"], "-frames:v", "1",
                        os.path.join(a.shots, name)])


def run_quillon(a, count):
    env = dict(os.environ, **benchlib.PATHS[a.path])
    cmd = [os.path.join(a.build, "bench", "bench_media_views"), "windows", a.clip, str(int(a.window)), str(count)]
    app = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if a.shots:
        time.sleep(SETTLE_S + a.window / 2)     # within the bench's sampling window (one grab)
        screenshot(a, f"quillon-{count}.png")
    try:
        stdout, stderr = app.communicate(timeout=a.window + 120)
    except subprocess.TimeoutExpired:
        benchlib.stop(app)
        return {"error": "time-out"}
    for line in stdout.splitlines():
        if line.startswith("{"):
            r = json.loads(line)
            return {"cpu_pct": r["cpu_percent"], "fps": r["video_fps"], "ms_per_frame": r["cpu_ms_per_shown_frame"]}
    return {"error": (stderr or "no figures")[-300:]}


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


def run_chromium(a, count, work):
    """A browser of its own per window (as a kiosk per screen), each at its corner of the screen."""
    page = os.path.join(work, "page.html")
    with open(page, "w") as f:
        f.write(PAGE.replace("CLIP", "file://" + a.clip))
    log_path = os.path.join(work, f"chromium-{count}.log")
    w, h = a.screen[0] // 2, a.screen[1] // 2
    apps, profiles = [], []
    with open(log_path, "w") as log:
        for i in range(count):
            profiles.append(tempfile.mkdtemp(dir=work))
            cmd = ["chromium", "--no-first-run", "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--disable-quic", "--no-sandbox", "--autoplay-policy=no-user-gesture-required",
                   "--enable-logging=stderr", "--v=0", f"--user-data-dir={profiles[-1]}",
                   f"--window-position={(i % 2) * w},{(i // 2) * h}", f"--window-size={w},{h}",
                   f"--app=file://{page}?w={i}"]
            apps.append(subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, start_new_session=True))
    try:
        deadline = time.time() + 60
        while time.time() < deadline and len(read_counts(log_path)) < count:
            time.sleep(0.5)
        time.sleep(SETTLE_S)
        t0, c0 = time.time(), sum(benchlib.tree_ticks(app.pid) for app in apps)
        time.sleep(a.window)
        t1, c1 = time.time(), sum(benchlib.tree_ticks(app.pid) for app in apps)
        screenshot(a, f"chromium-{count}.png")
        time.sleep(1.0)
    finally:
        for app in apps:
            benchlib.stop(app)
        for profile in profiles:
            shutil.rmtree(profile, ignore_errors=True)
    counts = read_counts(log_path)
    fps = []
    for w in range(count):
        inside = [c for c in counts.get(w, []) if t0 <= c[0] <= t1]
        fps.append(round((inside[-1][1] - inside[0][1]) / (inside[-1][0] - inside[0][0]), 1)
                   if len(inside) >= 2 and inside[-1][0] > inside[0][0] else 0.0)
    cpu = 100.0 * (c1 - c0) / benchlib.CLK / (t1 - t0)
    shown = sum(fps)
    return {"cpu_pct": round(cpu, 1), "fps": fps, "ms_per_frame": round(10.0 * cpu / shown, 2) if shown else None}


def span(values):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    med = statistics.median(values)
    return f"{med:.1f} ({min(values):.1f}-{max(values):.1f})" if len(values) > 1 else f"{med:.1f}"


def print_table(results):
    print()
    print(f"{'windows':>7} {'program':<18} {'n':>2} {'CPU % (range)':>20} {'frames/s per window (range)':>30} "
          f"{'CPU ms/frame (range)':>22} {'load':>5}")
    groups = {}
    for r in results:
        groups.setdefault((r["windows"], r["prog"]), []).append(r)
    for (count, prog), rs in sorted(groups.items()):
        ok = [r for r in rs if "error" not in r]
        if not ok:
            print(f"{count:>7} {prog:<18} {len(rs):>2}  failed: {rs[0]['error']}")
            continue
        print(f"{count:>7} {prog:<18} {len(ok):>2} {span([r['cpu_pct'] for r in ok]):>20} "
              f"{span([f for r in ok for f in r['fps']]):>30} {span([r['ms_per_frame'] for r in ok]):>22} "
              f"{statistics.median(r['load'] for r in ok):>5.1f}")
    print()
    print("CPU %: whole process tree, % of one core; frames/s: each window's shown frames (median and range")
    print("over every window of every run); CPU ms/frame: CPU time over the frames of all windows;")
    print("load: 1-min load average at the start of the run.")


def main():
    ap = benchlib.argument_parser(__file__, __doc__)
    ap.add_argument("--counts", default="1,2,4", help="numbers of windows (1 to 4)")
    ap.add_argument("--progs", default="quillon,chromium")
    ap.add_argument("--path", default="software", choices=list(benchlib.PATHS), help="Quillon's graphics path")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--window", type=float, default=20.0, help="seconds of sampling after a 5 s settle")
    ap.add_argument("--clip", help="the video (default: the test media's 1080p30 H.264 loop)")
    ap.add_argument("--json", help="append one JSON line per run to this file")
    ap.add_argument("--shots", help="save a screenshot of each Chromium run here")
    a = ap.parse_args()
    benchlib.prepare("media_windows", a)
    if a.shots:
        os.makedirs(a.shots, exist_ok=True)
    a.clip = os.path.abspath(a.clip or os.path.join(a.media, "clip.mp4"))
    out = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
    m = re.search(r"dimensions:\s+(\d+)x(\d+)", out)
    a.screen = (int(m.group(1)), int(m.group(2))) if m else (3840, 2160)
    progs = a.progs.split(",")
    if "chromium" in progs and not shutil.which("chromium"):
        sys.exit("media_windows: chromium is not installed (apt-get install chromium)")
    results = []
    with tempfile.TemporaryDirectory() as work:
        for rep in range(a.reps):
            for count in (int(c) for c in a.counts.split(",")):
                for prog in progs:
                    with open("/proc/loadavg") as f:
                        load = float(f.read().split()[0])
                    r = run_quillon(a, count) if prog == "quillon" else run_chromium(a, count, work)
                    r.update({"windows": count, "prog": prog + (f"-{a.path}" if prog == "quillon" else ""),
                              "rep": rep + 1, "load": load})
                    results.append(r)
                    benchlib.report_run(r, a.json)
    print_table(results)


if __name__ == "__main__":
    main()
