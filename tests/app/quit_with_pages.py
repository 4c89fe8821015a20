#!/usr/bin/env python3
"""Ends the app, again and again, while several screens show web pages (loading, reloading
themselves, or just loaded) and an SVG drawing, and checks that every run ends cleanly: exit
code 0 and no helper process left behind, with no item rendered once quitting has begun.

Each round starts the app, opens one screen window per channel from "My Displays", waits for
a fresh render and, 0 to --max-delay seconds after it, ends the app one of these ways:
  quit            Ctrl+Q
  quit-displays   "My Displays" closed first, then Ctrl+Q
  close-one       one screen window closed while its page loads; the others go on playing
                  (the next render is awaited), then Ctrl+Q
  sigterm         SIGTERM to the app, as a session manager sends it
  sigint          SIGINT to the app's process group, as Ctrl+C in a terminal sends it
  sigint-at-start the same at the moment the first page starts the web engine's helpers
                  (the first zygote process has appeared), before any render; the app pauses
                  after each fork (tests/app/fork_pause.cpp), as on a busy machine

Runs its own Xvfb (so that clicks and keys reach only this app); needs xdotool.
usage: quit_with_pages.py --build DIR [--rounds N] [--screens N] [--max-delay S] [--seed N]
"""
import argparse
import ctypes
import glob
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

WAYS = ["quit", "sigterm", "close-one", "quit-displays", "sigint", "sigint-at-start"]
RENDER = "Rendering index"
QUITTING = "Quitting: closing every screen window"

ap = argparse.ArgumentParser()
ap.add_argument("--build", required=True)
ap.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
ap.add_argument("--rounds", type=int, default=10)
ap.add_argument("--screens", type=int, default=5)
ap.add_argument("--max-delay", type=float, default=0.5, help="the app is ended 0..this many seconds after a render")
ap.add_argument("--ways", default=",".join(WAYS), help="comma-separated ways of ending, taken in turn")
ap.add_argument("--seed", type=int, default=1)
a = ap.parse_args()
sys.path.insert(0, os.path.join(os.path.abspath(a.source), "bench"))
import benchlib  # noqa: E402

random.seed(a.seed)
ways = a.ways.split(",")


def start_xvfb():
    """An X server of this test's own, on a display number the server picks itself."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             f"{benchlib.SCREEN_W}x{benchlib.SCREEN_H}x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return xvfb


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(display, window):
    """What a window manager does when a person clicks a window's close button: asks the
    application to close it (WM_DELETE_WINDOW)."""
    x = display.x
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    event = _Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x.XInternAtom(display.d, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(display.d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(display.d, window, 0, 0, ctypes.byref(event))
    x.XSync(display.d, 0)


def log_text(session):
    with open(session.log_path, errors="replace") as f:
        return f.read()


STAMP = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) ")


def log_files(session):
    """The app's log files (the shell's and the playback's)."""
    return sorted(os.path.join(folder, name) for folder, _, names in os.walk(session.home)
                  for name in names if name.endswith(".log"))


def app_log(session):
    """[(time stamp, line)] of the app's log files, in time order."""
    lines = []
    for path in log_files(session):
        with open(path, errors="replace") as f:
            lines += [(m.group(1), line) for line in f if (m := STAMP.match(line))]
    return sorted(lines)


def wait_for(condition, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return False


def stacks(pid):
    """The stacks of a process's threads, for the report of a process that does not end."""
    try:
        out = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 25"],
                             capture_output=True, text=True, timeout=120).stdout
    except (OSError, subprocess.TimeoutExpired):
        return ""
    return "\n" + "\n".join(line for line in out.splitlines() if line.startswith(("Thread", "#")))


def output_tail(session, lines=30):
    """The app's last lines of output and of each of its log files: the app's log takes over
    standard error once it starts, so a crash's own message (the web engine's failed check,
    a fatal message) is at the end of a log file."""
    report = ""
    for path in [session.log_path] + log_files(session):
        try:
            with open(path, errors="replace") as f:
                tail = f.read().splitlines()[-lines:]
        except OSError:
            continue
        report += f"\n  the end of {os.path.relpath(path, session.state)}:\n" + "\n".join(
            "    " + line[:300] for line in tail)
    return report


def core_stack(session):
    """The stack of the crashed thread in a core file the app left in its folder during the
    round (where the system writes cores there), for the report of a round that crashed. The
    core stays."""
    cores = [c for c in glob.glob(os.path.join(os.getcwd(), "core*"))
             if os.path.isfile(c) and os.path.getmtime(c) >= session.started]
    if not cores:
        return ""
    core = max(cores, key=os.path.getmtime)
    try:
        out = subprocess.run(["gdb", "-batch", "-ex", "bt 40", session.app_path, core],
                             capture_output=True, text=True, timeout=300).stdout
    except (OSError, subprocess.TimeoutExpired):
        out = ""
    return f"\n  stack of the crashed thread ({core}):\n" + "\n".join(
        "    " + line[:300] for line in out.splitlines() if line.startswith(("#", "Program terminated")))


def key(window, keys):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window), "key", "--clearmodifiers", keys],
                   capture_output=True, timeout=30)


def end_app(way, session, app, channels, display):
    """Ends the app the given way (the app shows a fresh render); a text saying what went
    wrong before the end, or None."""
    screens = [w for w in display.windows() if w[1].startswith("ORVANE: ") and w[2]]
    if not screens:
        return "no screen window is on screen"
    if way == "sigterm":
        app.send_signal(signal.SIGTERM)
        return None
    if way == "sigint":
        # Ctrl+C in a terminal: to the whole process group, with the helpers that share it
        os.killpg(app.pid, signal.SIGINT)
        return None
    if way == "quit-displays":
        mine = display.find("My Displays")
        if mine is None:
            return '"My Displays" is not on screen'
        close_window(display, mine[0])
        if not wait_for(lambda: display.find("My Displays") is None, 30):
            return '"My Displays" did not close'
    if way == "close-one":
        closed = screens[0]
        renders = log_text(session).count(RENDER)
        close_window(display, closed[0])
        if not wait_for(lambda: all(w[0] != closed[0] or not w[2] for w in display.windows()), 30):
            return "the screen window did not close"
        # the other screens go on: the next item comes up on them
        if not wait_for(lambda: log_text(session).count(RENDER) > renders or app.poll() is not None, 60):
            return "no item was rendered after a screen window closed"
        if app.poll() is not None:
            return f"the app ended (exit {app.returncode}) when a screen window closed"
        screens = [w for w in display.windows() if w[1].startswith("ORVANE: ") and w[2]]
        if len(screens) != len(channels) - 1:
            return f"{len(screens)} screen windows are open after closing one of {len(channels)}"
    # A key press can be lost on a loaded X server: press again, as a person would, until
    # the app has seen it.
    for _ in range(3):
        key(screens[-1][0], "ctrl+q")
        if wait_for(lambda: app.poll() is not None or any(QUITTING in t for _, t in app_log(session)), 20):
            break
    return None


def make_media(folder):
    pages = {
        # a page that keeps changing its text and shows the drawing
        "page.html": "<!doctype html><html><body style='background:#2a6'><h1 id=t>page</h1>"
                     "<script>let n=0;setInterval(()=>{document.getElementById('t').textContent='tick '+(n++)},50)"
                     "</script><img src='drawing.svg' width=200></body></html>",
        # a page that loads itself again and again, so that a navigation is always on its way
        "reload.html": "<!doctype html><html><body style='background:#a62'><h1>reload</h1>"
                       "<script>setTimeout(()=>location.reload(),150)</script></body></html>",
        "drawing.svg": "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>"
                       "<circle cx='50' cy='50' r='40' fill='#c33'/></svg>",
    }
    files = []
    for name, text in pages.items():
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(text)
        files.append(path)
    return files


def main():
    # A crash of the app leaves a core, for the round's report.
    hard = resource.getrlimit(resource.RLIMIT_CORE)[1]
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))
    xvfb = start_xvfb()
    media = tempfile.mkdtemp(prefix="quit-media-")
    files = make_media(media)
    channels = [f"web{i + 1}" for i in range(a.screens)]
    failures = []
    try:
        for r in range(a.rounds):
            way = ways[r % len(ways)]
            failure = run_round(way, files, channels)
            print(f"round {r} ({way}): {failure or 'ok'}", flush=True)
            if failure:
                failures.append(f"round {r} ({way}): {failure}")
    finally:
        benchlib.stop(xvfb)
        shutil.rmtree(media, ignore_errors=True)
    passed = a.rounds - len(failures)
    print(f"{passed} passed, {len(failures)} failed")
    for f in failures:
        print("  " + f)
    return 1 if failures else 0


def run_round(way, files, channels):
    env = None
    if way == "sigint-at-start":
        # The app stands still after each fork, as on a busy machine, so that the signal comes
        # while it is still starting the zygote it has just forked.
        env = {"LD_PRELOAD": os.path.join(os.path.abspath(a.build), "tests", "libquillon_test_fork_pause.so"),
               "QUILLON_TEST_FORK_PAUSE_MS": "500"}
    session = benchlib.Session(a.build, files, 3, channels=channels, env=env)
    try:
        failure = play_round(way, session, channels)
        if failure:
            failure += output_tail(session) + core_stack(session)
        return failure
    finally:
        session.close()


def is_zygote(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return b"--type=zygote" in f.read()
    except OSError:
        return False


def sigint_at_start(app):
    """Sends SIGINT to the app's process group as soon as a zygote appears in its process tree
    (the first page is starting the web engine), on a thread of its own; the thread's event is
    set once the signal is sent or the app has ended."""
    done = threading.Event()

    def watch():
        while app.poll() is None:
            if any(is_zygote(pid) for pid in benchlib.process_tree(app.pid)):
                os.killpg(app.pid, signal.SIGINT)
                break
            time.sleep(0.001)
        done.set()

    threading.Thread(target=watch, daemon=True).start()
    return done


def play_round(way, session, channels):
    display = None
    try:
        app = session.launch()
        if way == "sigint-at-start":
            sent = sigint_at_start(app)
            benchlib.open_screen_windows(channels, timeout=180, give_up=sent.is_set)
            if not sent.wait(180):
                return "no zygote appeared"
        else:
            if benchlib.open_screen_windows(channels, timeout=180) is None:
                return "the screen windows did not open"
            # a fresh render, then the end shortly after it
            seen = log_text(session).count(RENDER)
            if not wait_for(lambda: log_text(session).count(RENDER) > seen, 60):
                return "no item was rendered"
            time.sleep(random.uniform(0, a.max_delay))
            display = benchlib.Display()
            problem = end_app(way, session, app, channels, display)
            if problem:
                return problem
        try:
            code = app.wait(90)
        except subprocess.TimeoutExpired:
            began = any(QUITTING in t for _, t in app_log(session))
            return (f"the app did not end within 90 s ({'quitting had begun' if began else 'no quit was seen'})"
                    + stacks(app.pid))
        if code != 0:
            return f"exit {code} (a negative number is the signal)"
        lines = app_log(session)
        signal_name = way.split("-")[0].upper()
        if signal_name in ("SIGTERM", "SIGINT") and not any(f"Received {signal_name}, quitting." in t for _, t in lines):
            return "the signal was not handled"
        quitting = next((stamp for stamp, t in lines if QUITTING in t), None)
        if quitting is None:
            return "the app did not quit through its quit command"
        late = [t.strip() for stamp, t in lines if stamp > quitting and RENDER in t]
        if late:
            return f"an item was rendered after quitting began: {late[0]}"
        # the web engine's helpers end with the app: nothing is left of its session
        if not wait_for(lambda: not benchlib.process_tree(app.pid), 30):
            return "helper processes outlived the app"
        return None
    finally:
        if display:
            display.close()


if __name__ == "__main__":
    sys.exit(main())
