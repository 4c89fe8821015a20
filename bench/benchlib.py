"""Shared pieces of the window benchmarks (media_cost.py, soak.py): test media, a one-channel
local service, a private HOME, the running app and its process tree, and what a person does on
the X display (click the channel in "My Displays", make the screen window fill the screen).

Runs on $DISPLAY (start the benchmarks under `xvfb-run -a -s "-screen 0 1920x1080x24"`).
X is driven through libX11 and libXtest with ctypes, so no extra tool is needed.
"""
import argparse
import ctypes
import ctypes.util
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

CLK = os.sysconf("SC_CLK_TCK")
SCREEN_W, SCREEN_H = 1920, 1080
CHANNEL = "bench"
SCREEN_TITLE = "ORVANE: " + CHANNEL


# The graphics paths of the app: `software` also sets QT_QUICK_BACKEND, so the path is the same
# with builds that do not read QUILLON_GRAPHICS.
PATHS = {"software": {"QUILLON_GRAPHICS": "software", "QT_QUICK_BACKEND": "software"},
         "opengl": {"QUILLON_GRAPHICS": "opengl"}}


# ---------------------------------------------------------------- command line

def argument_parser(script, doc):
    """The options every window benchmark has: --build, --media, --cpus."""
    here = os.path.dirname(os.path.abspath(script))
    ap = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.dirname(here), help="build folder (default: the one holding bench/)")
    ap.add_argument("--media", default=os.path.join(here, "media"), help="test media folder (made when missing)")
    ap.add_argument("--cpus", help="pin the app and everything it starts to these cores, e.g. 2-5")
    return ap


def prepare(name, a):
    """Checks for a display, pins to --cpus (inherited by everything started later), makes the media."""
    if "DISPLAY" not in os.environ:
        sys.exit(f"{name}: needs an X display (run it under xvfb-run -s \"-screen 0 1920x1080x24\")")
    if a.cpus:
        cpus = set()
        for part in a.cpus.split(","):
            lo, _, hi = part.partition("-")
            cpus.update(range(int(lo), int(hi or lo) + 1))
        os.sched_setaffinity(0, cpus)
    make_media(a.media, small=getattr(a, "small_media", False))


# ---------------------------------------------------------------- test media

def make_media(folder, small=False):
    """Creates the test media in folder once (files already there are kept); returns folder.
    Every file is colourful from its first frame, so the first picture is easy to see.
    small: the same kinds at the size of a screen in a grid of nine (640x360, in folder/small)."""
    if small:
        return _make_small_media(os.path.join(folder, "small"))
    os.makedirs(folder, exist_ok=True)
    ff = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"]

    def make(name, args):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            tmp = os.path.join(folder, "part-" + name)
            subprocess.run(ff + args + [tmp], check=True)
            os.replace(tmp, path)

    # 1920x1080 still with grain, so the PNG has a realistic size and decode cost.
    make("still.png", ["-f", "lavfi", "-i", "mandelbrot=size=1920x1080:start_scale=2.5,noise=alls=18:allf=u",
                       "-frames:v", "1", "-f", "image2"])
    # 10 s 1080p30 H.264 loop (High, 8 Mbit/s, GOP 60, no audio), tagged BT.709.
    make("clip.mp4", ["-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10,noise=alls=10:allf=t+u,"
                      "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
                      "-c:v", "libx264", "-preset", "medium", "-profile:v", "high", "-b:v", "8M", "-maxrate", "8M",
                      "-bufsize", "16M", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                      "-color_range", "tv", "-g", "60", "-movflags", "+faststart", "-an", "-f", "mp4"])
    # 600x600 GIF, 4 s at 15 fps, endless loop.
    make("anim.gif", ["-f", "lavfi", "-i", "testsrc2=size=600x600:rate=15:duration=4",
                      "-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse", "-loop", "0", "-f", "gif"])
    page = os.path.join(folder, "anim.html")
    if not os.path.exists(page):
        with open(page, "w") as f:
            f.write(ANIMATED_PAGE)
    return folder


def _make_small_media(folder):
    os.makedirs(folder, exist_ok=True)
    ff = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"]
    for name, args in (
            ("still.png", ["-f", "lavfi", "-i", "mandelbrot=size=640x360", "-frames:v", "1", "-f", "image2"]),
            # 2 s 640x360 25 fps H.264 loop
            ("clip.mp4", ["-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=2", "-c:v", "libx264",
                          "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-an", "-f", "mp4"]),
            ("anim.gif", ["-f", "lavfi", "-i", "testsrc2=size=320x180:rate=10:duration=2",
                          "-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse", "-loop", "0", "-f", "gif"])):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            tmp = os.path.join(folder, "part-" + name)
            subprocess.run(ff + args + [tmp], check=True)
            os.replace(tmp, path)
    page = os.path.join(folder, "anim.html")
    if not os.path.exists(page):
        with open(page, "w") as f:
            f.write(ANIMATED_PAGE)
    return folder


# A full-screen picture with two CSS keyframe animations (transform and opacity, infinite).
ANIMATED_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>anim</title><style>
html,body{margin:0;height:100%;overflow:hidden;background:linear-gradient(135deg,#1b3a8a,#8a1b6e)}
.spin{position:fixed;left:50%;top:50%;width:700px;height:700px;margin:-350px 0 0 -350px;
 background:conic-gradient(#f5c518,#e8453c,#19c37d,#1b3a8a,#f5c518);border-radius:50%;
 animation:spin 6s linear infinite}
.pulse{position:fixed;left:10%;top:15%;width:300px;height:300px;background:#ffffff;border-radius:40px;
 animation:pulse 2s ease-in-out infinite alternate}
@keyframes spin{from{transform:rotate(0deg) scale(1)}50%{transform:rotate(180deg) scale(1.3)}
 to{transform:rotate(360deg) scale(1)}}
@keyframes pulse{from{opacity:.15;transform:translateX(0)}to{opacity:.9;transform:translateX(1200px)}}
</style></head><body><div class="spin"></div><div class="pulse"></div></body></html>
"""


# ---------------------------------------------------------------- processes

def stat(pid):
    """(ppid, session, own + reaped children's cpu ticks, threads, starttime) or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            s = f.read()
    except OSError:
        return None
    r = s[s.rindex(")") + 2:].split()
    # r[0] is field 3: ppid 4, session 6, utime 14, stime 15, cutime 16, cstime 17, threads 20, start 22
    return int(r[1]), int(r[3]), sum(int(x) for x in r[11:15]), int(r[17]), int(r[19])


def process_tree(root):
    """pid -> stat of root, its descendants and whatever is left in its session."""
    stats = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            st = stat(int(d))
            if st:
                stats[int(d)] = st
    kids = {}
    for pid, st in stats.items():
        kids.setdefault(st[0], []).append(pid)
    out, todo = {}, [root]
    while todo:
        p = todo.pop()
        if p in stats and p not in out:
            out[p] = stats[p]
            todo.extend(kids.get(p, []))
    for pid, st in stats.items():
        if st[1] == root and pid not in out:
            out[pid] = st
    return out


def tree_ticks(root):
    """CPU ticks of the whole tree: each live process's own time plus that of the children it
    has reaped, so a helper that ends inside the tree keeps counting through its parent."""
    return sum(st[2] for st in process_tree(root).values())


def status_kb(pid, key):
    """A "key:" line of /proc/<pid>/status in kB (VmRSS, VmHWM...), or None when the process is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def memory_kb(pid):
    """(rss, pss) in kB from smaps_rollup, or None when the process is gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            v = dict(line.split()[:2] for line in f if line.startswith(("Rss:", "Pss:")))
        return int(v["Rss:"]), int(v["Pss:"])
    except (OSError, KeyError, ValueError):
        return None


def tree_memory_mb(root):
    """(rss, pss, processes) of the whole tree; RSS is summed, so shared pages count per process."""
    per = [m for m in (memory_kb(pid) for pid in process_tree(root)) if m]
    return sum(m[0] for m in per) / 1024, sum(m[1] for m in per) / 1024, len(per)


def stop(proc, grace=5.0):
    """Stops a process this benchmark started and whatever is left of its tree, by pid."""
    if proc.poll() is not None:
        return
    left = process_tree(proc.pid)
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        pass
    deadline = time.time() + 3
    while time.time() < deadline and any(_same(pid, st) for pid, st in left.items() if pid != proc.pid):
        time.sleep(0.1)
    for pid, st in left.items():
        if pid != proc.pid and _same(pid, st):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    if proc.poll() is None:
        proc.kill()
    proc.wait()


def _same(pid, st):
    cur = stat(pid)
    return cur is not None and cur[4] == st[4]


# ---------------------------------------------------------------- channel and app

class Session:
    """A channel server serving the given files as the items of the channel "bench", a private
    session bus and HOME with the channel paired, and the app started in it."""

    def __init__(self, build, files, item_duration, state=None, env=None, log=None, channels=(CHANNEL,), app=None):
        self.build = os.path.abspath(build)
        self.app_path = os.path.abspath(app) if app else os.path.join(self.build, "quillon")
        self.channels = list(channels)
        self.own_state = state is None
        self.state = state or tempfile.mkdtemp(prefix="quillon-bench-")
        self.home = os.path.join(self.state, "home")
        self.serve = os.path.join(self.state, "serve")
        run = os.path.join(self.state, "run")
        for d in (self.home, self.serve, run):
            os.makedirs(d, exist_ok=True)
        os.chmod(run, 0o700)
        for f in files:
            link = os.path.join(self.serve, os.path.basename(f))
            if not os.path.lexists(link):
                os.symlink(os.path.abspath(f), link)
        self.server = subprocess.Popen([self._tool("channel-server"), "--port", "0", "--media", self.serve],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                       start_new_session=True)
        self.origin = re.search(r"(http://127\.0\.0\.1:\d+)", self.server.stdout.readline()).group(1)
        items = [{"id": f"eip155:1/erc721:0x00000000000000000000000000000000000be7c0/{i + 1}",
                  "title": f"Bench {i + 1}", "artist": "Bench",
                  "url": f"{self.origin}/media/{os.path.basename(f)}", "cacheEnabled": True}
                 for i, f in enumerate(files)]
        body = json.dumps({"items": items, "itemDuration": item_duration}).encode()
        # every channel plays the same items from (almost) the same moment, so they switch together
        for name in self.channels:
            urllib.request.urlopen(urllib.request.Request(f"{self.origin}/control/{name}", data=body, method="PUT"),
                                   timeout=10).read()
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                    start_new_session=True)
        self.env = dict(os.environ)
        self.env.pop("QT_QUICK_BACKEND", None)
        self.env.update({"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                         "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
                         "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"), "XDG_RUNTIME_DIR": run,
                         "DBUS_SESSION_BUS_ADDRESS": self.bus.stdout.readline().strip(),
                         "QUILLON_ORVANE_API_BASE": self.origin,
                         # the benchmarks run as root on test machines, where the web engine's
                         # sandbox cannot start
                         "QTWEBENGINE_DISABLE_SANDBOX": "1"})
        self.env.update(env or {})
        subprocess.run([self._tool("demo-setup"), self.channels[0]], env=self.env, capture_output=True, timeout=60)
        if len(self.channels) > 1:
            self._pair_all()
        self.log_path = log or os.path.join(self.state, "quillon.log")
        self.app = None

    def _tool(self, name):
        return os.path.join(self.build, "tools", name, name)

    def _pair_all(self):
        """demo-setup pairs one channel; the others join it in the stored list, which is JSON
        kept as a byte array in the app's settings file."""
        path = os.path.join(self.env["XDG_CONFIG_HOME"], "Quillon", "Quillon.conf")
        with open(path) as f:
            text = f.read()
        m = re.search(r'^pairedChannels=(@ByteArray\((.*)\))$', text, re.M)
        if not m:
            raise RuntimeError(f"no paired channel in {path}")
        first = json.loads(m.group(2).replace('\\"', '"'))[0]
        paired = [dict(first, name=name) for name in self.channels]
        stored = json.dumps(paired, separators=(",", ":")).replace('"', '\\"')
        # a value with a comma is quoted, else it reads as a list
        with open(path, "w") as f:
            f.write(text[:m.start(1)] + f'"@ByteArray({stored})"' + text[m.end(1):])

    def launch(self):
        self._log = open(self.log_path, "w")
        self.started = time.time()
        self.app = subprocess.Popen([self.app_path], env=self.env, stdout=self._log,
                                    stderr=subprocess.STDOUT, start_new_session=True)
        return self.app

    def close(self):
        if self.app:
            stop(self.app)
            self._log.close()
        for p in (self.server, self.bus):
            stop(p)
        if self.own_state:
            shutil.rmtree(self.state, ignore_errors=True)


# ---------------------------------------------------------------- X display

class _WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)


class Display:
    """The few things done on the X display: list the top-level windows, move and resize one,
    click. No window manager runs under Xvfb, so the benchmark places windows itself."""

    IS_VIEWABLE = 2

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                      ctypes.POINTER(ctypes.c_uint)]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                              ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                              ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                              ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_WindowAttributes)]
        self.x.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                             ctypes.c_uint, ctypes.c_uint]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XLowerWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XSetErrorHandler(_ERROR_HANDLER)  # a window may vanish between two calls
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        # A server busy with many clients connecting at once (a loaded machine) can turn a
        # connection away for a moment: tried again for up to a minute.
        deadline = time.monotonic() + 60
        self.d = self.x.XOpenDisplay(None)
        while not self.d and time.monotonic() < deadline:
            time.sleep(0.5)
            self.d = self.x.XOpenDisplay(None)
        if not self.d:
            raise RuntimeError("cannot open the X display " + os.environ.get("DISPLAY", "(DISPLAY unset)"))
        self.root = self.x.XDefaultRootWindow(self.d)
        self.net_wm_name = self.x.XInternAtom(self.d, b"_NET_WM_NAME", 0)
        self.utf8_string = self.x.XInternAtom(self.d, b"UTF8_STRING", 0)

    def close(self):
        if self.d:
            self.x.XCloseDisplay(self.d)
            self.d = None

    def windows(self):
        """[(id, title, viewable, x, y, width, height)] of the top-level windows."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.d, self.root, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(n)):
            return []
        ids = [children[i] for i in range(n.value)]
        if children:
            self.x.XFree(children)
        out = []
        for w in ids:
            title = self._title(w)
            if not title:
                continue
            a = _WindowAttributes()
            if self.x.XGetWindowAttributes(self.d, w, ctypes.byref(a)):
                out.append((w, title, a.map_state == self.IS_VIEWABLE, a.x, a.y, a.width, a.height))
        return out

    def _title(self, w):
        """The window's WM_NAME, else its _NET_WM_NAME (which some programs, Chromium among
        them, set in UTF-8 only), or None."""
        name = ctypes.c_char_p()
        if self.x.XFetchName(self.d, w, ctypes.byref(name)) and name.value:
            title = name.value.decode(errors="replace")
            self.x.XFree(name)
            return title
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ubyte)()
        if self.x.XGetWindowProperty(self.d, w, self.net_wm_name, 0, 1024, 0, self.utf8_string, ctypes.byref(kind),
                                     ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                     ctypes.byref(data)) != 0 or not data:
            return None
        title = bytes(data[:count.value]).decode(errors="replace") if fmt.value == 8 else None
        self.x.XFree(data)
        return title or None

    def find(self, title):
        return next((w for w in self.windows() if w[1] == title and w[2]), None)

    def move_resize(self, window, x, y, w, h):
        self.x.XMoveResizeWindow(self.d, window, x, y, w, h)
        self.x.XSync(self.d, 0)

    def stack(self, window, top):
        (self.x.XRaiseWindow if top else self.x.XLowerWindow)(self.d, window)
        self.x.XSync(self.d, 0)

    def click(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        self.xtst.XTestFakeButtonEvent(self.d, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.d, 1, 0, 0)
        self.xtst.XTestFakeMotionEvent(self.d, -1, SCREEN_W - 1, SCREEN_H - 1, 0)
        self.x.XSync(self.d, 0)


def open_screen_window(timeout=60.0, fill=True):
    """What a person does after launch: click the paired channel's row in "My Displays" until
    its screen window appears, then make that window fill the screen. Seconds since the call
    at which the screen window was placed, or None on time-out."""
    display = Display()
    try:
        return _open_screen_window(display, timeout, fill)
    finally:
        display.close()


def screen_title(channel):
    return "ORVANE: " + channel


def tiles(count):
    """(x, y, width, height) of count screen windows in a grid that fills the screen."""
    cols = 1
    while cols * cols < count:
        cols += 1
    rows = -(-count // cols)
    w, h = SCREEN_W // cols, SCREEN_H // rows
    return [((i % cols) * w, (i // cols) * h, w, h) for i in range(count)]


# Where a click opens the first row of "My Displays", and the height of a row, from the
# window's top-left corner.
FIRST_ROW_Y, ROW_H = 146, 37


def open_screen_windows(channels, timeout=120.0, give_up=None):
    """open_screen_window for several paired channels: clicks each channel's row in "My Displays"
    (sorted by name, like the list) until its screen window appears, and lays the screen
    windows out in a grid that fills the screen. Seconds taken, or None on time-out or once
    give_up() is true."""
    channels = sorted(channels)
    if len(channels) == 1:
        return open_screen_window(timeout)
    display = Display()
    try:
        t0 = time.time()
        mine = None
        while mine is None and time.time() - t0 < timeout and not (give_up and give_up()):
            mine = display.find("My Displays")
            time.sleep(0.05)
        if mine is None:
            return None
        # tall enough for every row
        display.move_resize(mine[0], SCREEN_W - 640, 0, 640, min(SCREEN_H, FIRST_ROW_Y + ROW_H * len(channels) + 120))
        for i, (name, tile) in enumerate(zip(channels, tiles(len(channels)))):
            last_click = 0.0
            while True:
                screen = display.find(screen_title(name))
                if screen:
                    display.move_resize(screen[0], *tile)
                    break
                if time.time() - t0 > timeout or (give_up and give_up()):
                    return None
                mine = display.find("My Displays")
                if mine and time.time() - last_click > 0.5:
                    display.stack(mine[0], True)
                    display.click(mine[3] + 200, mine[4] + FIRST_ROW_Y + i * ROW_H)
                    last_click = time.time()
                time.sleep(0.05)
        mine = display.find("My Displays")
        if mine:
            display.stack(mine[0], False)
        return time.time() - t0
    finally:
        display.close()


def _open_screen_window(display, timeout, fill):
    t0 = time.time()
    last_click = 0.0
    while time.time() - t0 < timeout:
        screen = display.find(SCREEN_TITLE)
        if screen:
            if fill:
                display.move_resize(screen[0], 0, 0, SCREEN_W, SCREEN_H)
            return time.time() - t0
        mine = display.find("My Displays")
        if mine and time.time() - last_click > 0.5:   # the row may not take the first click yet
            display.click(mine[3] + 200, mine[4] + 146)
            last_click = time.time()
        time.sleep(0.05)
    return None


# ---------------------------------------------------------------- screen capture

THUMB_W, THUMB_H = 160, 90


def grab(fps, fmt):
    """ffmpeg writing thumbnails of the whole screen to its stdout at fps, raw in fmt."""
    return subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0",
                             "-framerate", str(fps), "-video_size", f"{SCREEN_W}x{SCREEN_H}",
                             "-i", os.environ["DISPLAY"], "-vf", f"scale={THUMB_W}:{THUMB_H}:flags=area",
                             "-pix_fmt", fmt, "-f", "rawvideo", "-flush_packets", "1", "-"],
                            stdout=subprocess.PIPE)


def colourful_share(rgb):
    """Share of the thumbnail's pixels that are lit and clearly coloured (not grey)."""
    n = 0
    for i in range(0, len(rgb), 3):
        r, g, b = rgb[i], rgb[i + 1], rgb[i + 2]
        hi = max(r, g, b)
        if hi > 40 and hi - min(r, g, b) > 60:
            n += 1
    return n / (len(rgb) // 3)


def wait_for_picture(timeout, share=0.05):
    """Polls the screen 10 times a second until enough of it is colourful (the media showing
    rather than a black or grey window). Time at which it was seen, or None."""
    size = THUMB_W * THUMB_H * 3
    cap = grab(10, "rgb24")
    seen = None
    deadline = time.time() + timeout
    try:
        while time.time() < deadline:
            buf = cap.stdout.read(size)
            if len(buf) < size:
                break
            if colourful_share(buf) >= share:
                seen = time.time()
                break
    finally:
        stop(cap)
    return seen


def screen_updates_per_s(seconds, fps=60):
    """Visible updates of the screen per second: grey thumbnails grabbed at fps that differ
    from the one before (so at most fps)."""
    size = THUMB_W * THUMB_H
    cap = grab(fps, "gray")
    prev, changed, t0 = None, 0, None
    try:
        while True:
            buf = cap.stdout.read(size)
            if len(buf) < size:
                break
            if t0 is None:
                t0 = time.time()
            elif buf != prev:
                changed += 1
            prev = buf
            if time.time() - t0 >= seconds:
                break
    finally:
        stop(cap)
    return changed / (time.time() - t0) if t0 else None


def screenshot(path):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0",
                    "-video_size", f"{SCREEN_W}x{SCREEN_H}", "-i", os.environ["DISPLAY"], "-frames:v", "1", path])


class LogTail:
    """The whole lines a growing log file gains, each read once."""

    def __init__(self, path):
        self.path, self.offset, self.rest = path, 0, b""

    def new_lines(self):
        """The lines added since the last call; a line not ended yet waits for its end."""
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = self.rest + f.read()
            self.offset = f.tell()
        lines = data.split(b"\n")
        self.rest = lines.pop()
        return [line.decode(errors="replace") for line in lines]


def grouped(results, key):
    """The results in lists by key(result), in the order the keys first come."""
    groups = {}
    for r in results:
        groups.setdefault(key(r), []).append(r)
    return groups


def report_run(result, json_path=None):
    """One run's figures as a JSON line on standard error and, when given, appended to json_path."""
    print(json.dumps(result), file=sys.stderr, flush=True)
    if json_path:
        with open(json_path, "a") as f:
            f.write(json.dumps(result) + "\n")
