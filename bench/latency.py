#!/usr/bin/env python3
"""How far behind the camera a player's window is: a simulated camera draws each frame's number
into its picture and notes when it sent the frame; the player shows the stream in a window on an
X server of the bench's own; the screen is read about every 50 ms (bench/tools/stamp_watch.cpp)
and each look's latency is the look's time minus the send time of the frame it shows.

Side by side in one run, on the same frames (640x480): ovix-view in its live mode, and FFmpeg's
player with its low-delay flags reading the camera's pictures as HTTP multipart. Phases: a steady
25 f/s; a 60 f/s burst in the middle of a 25 f/s stream (latency during it and after it); 25 f/s
with both cores busy. For each: p50, p95 and max latency, how often a look found the same
picture as the look before, and how often it found no readable number.

usage: bench/latency.py [--build build] [--seconds 20] [--long SECONDS]
  --long runs ovix-view alone at 25 f/s for that long and prints the latency per minute.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from xvfb_display import Display

SIZE = (640, 480)
LOOK_MS = 50


def start_camera(build, log, fps=25, burst=None):
    args = [f"{build}/apps/camsim/ovix-camsim", "--port", "0", "--stamp", "--motion-every", "0",
            "--size", f"{SIZE[0]}x{SIZE[1]}", "--fps", str(fps), "--send-log", log]
    if burst:
        burst_fps, at_ms, length_ms = burst
        args += ["--burst-fps", str(burst_fps), "--burst-at", str(at_ms),
                 "--burst-ms", str(length_ms)]
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    match = re.match(r"port=(\d+)", proc.stdout.readline())
    if not match:
        sys.exit("ovix-camsim did not start")
    return proc, int(match.group(1))


def start_player(player, build, port, env, drive):
    if player == "ovix-view":
        env = dict(env, OVIX_DRIVE_C=drive, XDG_CONFIG_HOME=os.path.join(drive, "config"))
        args = [f"{build}/apps/view/ovix-view", "--size", f"{SIZE[0]}x{SIZE[1]}",
                f"127.0.0.1:{port}"]
    else:
        args = ["ffplay", "-hide_banner", "-loglevel", "quiet", "-fflags", "nobuffer",
                "-flags", "low_delay", "-framedrop", "-an", "-noborder", "-left", "0", "-top",
                "0", "-x", str(SIZE[0]), "-y", str(SIZE[1]), "-f", "mpjpeg",
                f"http://127.0.0.1:{port}/stream.mjpg"]
    return subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env)


def window_origin(proc, env):
    """Where the player's window sits on the screen (it shows the picture at its full size). The
    display is the bench's own and shows one player at a time, so its one named window is it."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            sys.exit(f"the player ended at once (exit {proc.returncode})")
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ".",
                              "getwindowgeometry"], capture_output=True, text=True, env=env,
                             timeout=10).stdout
        match = re.search(r"Position: (\d+),(\d+)", out)
        if match:
            return int(match.group(1)), int(match.group(2))
        time.sleep(0.2)
    sys.exit("the player's window did not appear")


def watch(build, origin, seconds, env):
    out = subprocess.run(
        [f"{build}/bench/stamp-watch", "--x", str(origin[0]), "--y", str(origin[1]), "--size",
         f"{SIZE[0]}x{SIZE[1]}", "--interval-ms", str(LOOK_MS), "--seconds", str(seconds)],
        capture_output=True, text=True, env=env, timeout=seconds + 30).stdout
    looks = []
    for line in out.splitlines():
        t, number = line.split()
        looks.append((float(t), None if number == "-" else int(number)))
    return looks


def read_sends(log):
    """Each frame's send time by its 16-bit number, in order (the number repeats after 65536)."""
    sends = {}
    with open(log) as f:
        for line in f:
            _, number, t = line.split()
            sends.setdefault(int(number) & 0xFFFF, []).append(float(t))
    return sends


def latencies(looks, sends):
    """(look time, latency in ms, same as the look before) for every readable look."""
    out = []
    previous = None
    for t, number in looks:
        if number is None:
            previous = None
            continue
        sent = [s for s in sends.get(number, []) if s <= t]
        if sent:
            out.append((t, (t - sent[-1]) * 1000, number == previous))
        previous = number
    return out


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def summary(rows, looks):
    ms = [r[1] for r in rows]
    repeats = sum(1 for r in rows if r[2])
    unreadable = len(looks) - len(rows)
    return (f"p50 {percentile(ms, 50):6.0f}  p95 {percentile(ms, 95):6.0f}  "
            f"max {max(ms) if ms else float('nan'):6.0f} ms  same picture "
            f"{100 * repeats / max(1, len(rows)):4.1f} %  unreadable "
            f"{100 * unreadable / max(1, len(looks)):4.1f} %  ({len(looks)} looks)")


def run(player, build, display, seconds, fps=25, burst=None, busy=False):
    """Looks at the player for seconds after a 3 s start; returns (camera start, looks, rows)."""
    with tempfile.TemporaryDirectory(prefix="ovix-latency-") as work:
        log = os.path.join(work, "sent.txt")
        started = time.monotonic()
        camera, port = start_camera(build, log, fps, burst)
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        env.pop("WAYLAND_DISPLAY", None)
        env.update(display.env)
        hogs = []
        proc = None
        try:
            proc = start_player(player, build, port, env, work)
            origin = window_origin(proc, env)
            time.sleep(3)
            if busy:
                hogs = [subprocess.Popen(["yes"], stdout=subprocess.DEVNULL) for _ in range(2)]
            looks = watch(build, origin, seconds, env)
        finally:
            for p in hogs + ([proc] if proc else []) + [camera]:
                p.terminate()
                p.wait(timeout=20)
        return started, looks, latencies(looks, read_sends(log))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--long", type=int, default=0)
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            sys.exit(f"latency bench skipped: {tool} is missing (scripts/bootstrap installs it)")
    display = Display("1280x720")
    players = ["ovix-view"] + (["ffplay"] if shutil.which("ffplay") else [])
    print(f"latency from the camera's send to the screen, {SIZE[0]}x{SIZE[1]}, a look every "
          f"{LOOK_MS} ms, on {display.name}, {os.cpu_count()} cores")
    try:
        if args.long:
            started, looks, rows = run("ovix-view", args.build, display, args.long)
            print(f"ovix-view at 25 f/s for {args.long} s: {summary(rows, looks)}")
            for minute in range(0, (args.long + 59) // 60):
                t0 = looks[0][0] + 60 * minute
                part = [r for r in rows if t0 <= r[0] < t0 + 60]
                part_looks = [lk for lk in looks if t0 <= lk[0] < t0 + 60]
                print(f"  minute {minute + 1:2d}: {summary(part, part_looks)}")
            return
        s = args.seconds
        for player in players:
            _, looks, rows = run(player, args.build, display, s)
            print(f"25 f/s          {player:9s} {summary(rows, looks)}")
        # The burst: 60 f/s from 5 s into the looks for s/2 seconds, then 25 f/s again.
        burst_at, burst_len = 3 + 5, s // 2
        for player in players:
            started, looks, rows = run(player, args.build, display, s + 10,
                                       burst=(60, burst_at * 1000, burst_len * 1000))
            begin, end = started + burst_at, started + burst_at + burst_len
            during = [r for r in rows if begin + 1 <= r[0] < end]
            during_looks = [lk for lk in looks if begin + 1 <= lk[0] < end]
            after = [r for r in rows if r[0] >= end + 2]
            after_looks = [lk for lk in looks if lk[0] >= end + 2]
            print(f"60 f/s burst    {player:9s} {summary(during, during_looks)}")
            print(f"  after it      {player:9s} {summary(after, after_looks)}")
        for player in players:
            _, looks, rows = run(player, args.build, display, s, busy=True)
            print(f"25 f/s, busy    {player:9s} {summary(rows, looks)}")
    finally:
        display.close()


if __name__ == "__main__":
    main()
