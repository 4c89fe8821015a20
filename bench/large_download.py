#!/usr/bin/env python3
"""One large media answer on one screen while the other screens play on: the app's memory and
how late the other screens switch. Asserts nothing.

Several screens play a light channel each (a still image and an animated GIF, switching every
--item-duration seconds). After a warm-up, one more channel, shown on a screen of its own, gets
an item whose media is a --size GiB answer that the local channel server sends as fast as the
loopback allows (with its length, chunked, or ended by closing the connection: --framing). The
benchmark samples the app's RSS before and during the download and takes the time of every
"Rendering index" line of the other screens as it appears in the app's log: a switch is late by
the time between the moment the channel switched (plus the 2 s fade-out that comes first) and
its line. It prints RSS before and at its peak, the download's time and outcome, and the
lateness of the switches before and during the download (median, highest, and switches that
did not come at all).

Run from the build folder, under an X server of the screen's size:

    xvfb-run -a -s "-screen 0 1920x1080x24" python3 build/bench/large_download.py \
        [--size 2] [--framing length|chunked|close] [--screens 3] [--item-duration 5] [--app PATH]

--app runs another build (e.g. one from before a change). The media cache of the run is in a
private HOME under /tmp and is removed at the end; it needs --size GiB of free disk space there.
"""
import json
import os
import statistics
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

LIGHT = ["still.png", "anim.gif"]
BIG_NAME = "big.mp4"
BIG_TOKEN = 999
CONTRACT = "0x00000000000000000000000000000000000be7c0"


class LogWatch:
    """The app's log lines, each with the time at which this benchmark first saw it."""

    def __init__(self, path):
        self.tail, self.lines = benchlib.LogTail(path), []

    def update(self):
        now = time.time()
        self.lines += [(now, line) for line in self.tail.new_lines()]


def control(origin, path, body=None, method="GET"):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(f"{origin}/control/{path}", data=data, method=method if data is None else "POST")
    return json.loads(urllib.request.urlopen(req, timeout=10).read())


def parse_time(text):
    # "yyyy-MM-ddTHH:mm:ss.zzz+0000"
    from datetime import datetime, timezone
    return datetime.strptime(text[:23], "%Y-%m-%dT%H:%M:%S.%f").replace(tzinfo=timezone.utc).timestamp()


def lateness(renders, start, duration, t0, t1):
    """Seconds each switch due in [t0, t1) came after it was due (its fade-out included), and
    how many due switches had no render line."""
    late, missed = [], 0
    times = sorted(renders)
    k = int((t0 - start) // duration) + 1
    while start + k * duration < t1:
        due = start + k * duration + 2.0
        nxt = start + (k + 1) * duration + 2.0
        seen = [t for t in times if due - 0.5 <= t < nxt]
        if seen:
            late.append(seen[0] - due)
        else:
            missed += 1
        k += 1
    return late, missed


def summary(late, missed):
    if not late:
        return {"switches": 0, "missed": missed}
    return {"switches": len(late), "missed": missed, "median_s": round(statistics.median(late), 2),
            "max_s": round(max(late), 2), "over_1s": sum(1 for x in late if x > 1.0)}


def main():
    ap = benchlib.argument_parser(__file__, __doc__)
    ap.add_argument("--size", type=float, default=2.0, help="GiB of the large answer")
    ap.add_argument("--framing", choices=["length", "chunked", "close"], default="length")
    ap.add_argument("--screens", type=int, default=3, help="screens in all, the large download's one included")
    ap.add_argument("--item-duration", type=int, default=5)
    ap.add_argument("--warmup", type=float, default=25.0, help="seconds before the large item comes")
    ap.add_argument("--timeout", type=float, default=300.0, help="seconds the download may take")
    ap.add_argument("--app", help="the app to run (default: quillon in the build folder)")
    ap.add_argument("--json", help="append the figures as one JSON line to this file")
    a = ap.parse_args()
    benchlib.prepare("large_download", a)

    channels = [f"{benchlib.CHANNEL}{i + 1:02}" for i in range(a.screens)]
    big_channel = channels[-1]
    s = benchlib.Session(a.build, [os.path.join(a.media, f) for f in LIGHT], item_duration=a.item_duration,
                         channels=channels, app=a.app)
    big = os.path.join(s.serve, BIG_NAME)
    with open(big, "wb") as f:  # sparse: it takes no space where it is served from
        f.truncate(int(a.size * 1024 ** 3))
    query = "" if a.framing == "length" else f"?framing={a.framing}"
    result = {"size_gib": a.size, "framing": a.framing, "screens": a.screens, "app": a.app or "build"}
    try:
        app = s.launch()
        if benchlib.open_screen_windows(channels) is None:
            sys.exit("large_download: the screen windows did not open")
        log = LogWatch(s.log_path)
        # The screens' switch times come from the channels' states.
        states = {c: control(s.origin, c) for c in channels}

        def sample_until(deadline, stop=None):
            rss = []
            while time.time() < deadline and app.poll() is None:
                log.update()
                rss.append(benchlib.status_kb(app.pid, "VmRSS") / 1024)
                if stop and stop():
                    break
                time.sleep(0.1)
            return rss

        t_warm = time.time()
        sample_until(t_warm + a.warmup - 5)
        t_before = time.time()
        before = sample_until(t_before + 5)
        items = [{"id": f"eip155:1/erc721:{CONTRACT}/1", "title": "Light", "artist": "Bench",
                  "url": f"{s.origin}/media/{LIGHT[0]}", "cacheEnabled": True},
                 {"id": f"eip155:1/erc721:{CONTRACT}/{BIG_TOKEN}", "title": "Big", "artist": "Bench",
                  "url": f"{s.origin}/media/{BIG_NAME}{query}", "cacheEnabled": True}]
        control(s.origin, f"{big_channel}/items", {"items": items})
        t_items = time.time()

        marker = f"_{BIG_TOKEN}."

        def ended():
            return any(marker in line and ("Fetched asset for" in line) for _, line in log.lines) or any(
                "Failed to fetch asset data" in line and t >= t_items for t, line in log.lines)

        during = sample_until(t_items + a.timeout, ended)
        t_end = time.time()
        after = sample_until(t_end + 2 * a.item_duration)
        log.update()
        alive = app.poll() is None

        started = [t for t, line in log.lines if "Fetching asset for" in line and marker in line]
        fetched = [t for t, line in log.lines if "Fetched asset for" in line and marker in line]
        failures = [line for t, line in log.lines if t >= t_items and ("🛑" in line)]
        # The screens of the light channels: those whose render lines never name the large item.
        renders = {}
        for t, line in log.lines:
            if "Rendering index" in line:
                screen = line.split(" | ")[0].strip().split()[-1]
                renders.setdefault(screen, []).append((t, line))
        big_screens = {sc for sc, rs in renders.items() if any(": Big" in l for _, l in rs)}
        light = {sc: [t for t, _ in rs] for sc, rs in renders.items() if sc not in big_screens}
        d0 = started[0] if started else t_items
        d1 = fetched[0] if fetched else t_end
        late_before, missed_before, late_during, missed_during = [], 0, [], 0
        for screen, times in light.items():
            # Screen windows are opened in the order of their channels' names.
            start = parse_time(states[channels[int(screen)]]["status"]["at"])
            l, m = lateness(times, start, a.item_duration, t_warm + 2 * a.item_duration, t_items)
            late_before += l
            missed_before += m
            l, m = lateness(times, start, a.item_duration, d0, d1 + 2)
            late_during += l
            missed_during += m
        result.update({
            "rss_before_mb": round(statistics.median(before), 1) if before else None,
            "rss_peak_during_mb": round(max(during), 1) if during else None,
            "rss_after_mb": round(statistics.median(after), 1) if after else None,
            "download_started_s": round(d0 - t_items, 1) if started else None,
            "download_s": round(d1 - d0, 1) if started and fetched else None,
            "saved": bool(fetched), "failure_lines": failures[:5], "alive": alive,
            "light_screens": len(light),
            "switches_before": summary(late_before, missed_before),
            "switches_during": summary(late_during, missed_during),
        })
    finally:
        s.close()
    benchlib.report_run(result, a.json)
    print()
    print(f"large_download: {a.size} GiB answer ({a.framing}), {a.screens} screens, {result['app']}")
    print(f"  RSS: before {result.get('rss_before_mb')} MB, peak during {result.get('rss_peak_during_mb')} MB, "
          f"after {result.get('rss_after_mb')} MB")
    print(f"  download: {'saved' if result.get('saved') else 'NOT saved'} in {result.get('download_s')} s "
          f"(started {result.get('download_started_s')} s after the item came)")
    print(f"  switches of the other screens before: {result.get('switches_before')}")
    print(f"  switches of the other screens during: {result.get('switches_during')}")


if __name__ == "__main__":
    main()
