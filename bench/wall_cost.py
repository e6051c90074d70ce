#!/usr/bin/env python3
"""What a wall of cameras costs: ovix-view showing 1, 4, 16 and 32 tiles in one window, each tile
a control receiving its own simulated camera at 640x480 and 25 f/s. The window goes to an X
server of the bench's own (Xvfb) when there is one to start, else to SDL's offscreen driver, whose
event wait polls every millisecond and so overstates what an idle window costs.

For each wall it prints the frames per second each tile's control reports (its "fps=" status,
averaged over the measuring window; the lowest and the mean over the tiles) and the CPU of the
viewer process alone (the cameras run in processes of their own), in cores and per frame shown;
then the CPU of walls of 1 and 16 tiles whose cameras are gone.

usage: bench/wall_cost.py [--build build] [--seconds 10] [--tiles 1,4,16,32]
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

from xvfb_display import Display

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """utime + stime of the whole process (all threads), from /proc/<pid>/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def start_camera(build):
    proc = subprocess.Popen(
        [f"{build}/apps/camsim/ovix-camsim", "--port", "0", "--motion-every", "0",
         "--size", "640x480", "--fps", "25"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    match = re.match(r"port=(\d+)", proc.stdout.readline())
    if not match:
        sys.exit("ovix-camsim did not start")
    return proc, int(match.group(1))


class StatusReader(threading.Thread):
    """Collects each camera's "fps=N" status lines, with the time they came."""

    def __init__(self, stream):
        super().__init__(daemon=True)
        self.stream = stream
        self.lines = []  # (time, camera, fps)
        self.lock = threading.Lock()

    def run(self):
        pattern = re.compile(r'^(?:(\S+): )?status: "fps=(\d+)"')
        for line in self.stream:
            match = pattern.match(line)
            if match:
                with self.lock:
                    self.lines.append((time.monotonic(), match.group(1) or "-",
                                       int(match.group(2))))

    def rates(self, since, until):
        """Each camera's mean reported rate between the two times. A line comes only when the
        rate changes, so the rate a camera last reported before the window holds until its next
        line."""
        per_camera = {}
        with self.lock:
            for t, camera, fps in self.lines:
                if t <= since:
                    per_camera[camera] = [fps]
                elif t <= until:
                    per_camera.setdefault(camera, []).append(fps)
        return {c: sum(v) / len(v) for c, v in per_camera.items()}


def measure(build, tiles, seconds, drive, display, gone=False):
    cameras = [start_camera(build) for _ in range(tiles)]
    if gone:
        # Cameras that were there and went: their ports refuse every connection.
        for proc, _ in cameras:
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=20)
    env = dict(os.environ, OVIX_DRIVE_C=drive, SDL_AUDIODRIVER="dummy",
               XDG_CONFIG_HOME=os.path.join(drive, "config"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update(display.env)
    viewer = subprocess.Popen(
        [f"{build}/apps/view/ovix-view", "--size", "1280x960", "--print-status",
         *[f"127.0.0.1:{port}" for _, port in cameras]],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
    reader = StatusReader(viewer.stderr)
    reader.start()
    try:
        time.sleep(3)  # connected, first pictures, rates settled
        if viewer.poll() is not None:
            sys.exit(f"ovix-view ended at once (exit {viewer.returncode})")
        cpu0, t0 = cpu_seconds(viewer.pid), time.monotonic()
        time.sleep(seconds)
        cpu1, t1 = cpu_seconds(viewer.pid), time.monotonic()
        # A rate is reported about once a second: the window's last report may come just after.
        time.sleep(1.2)
        rates = reader.rates(t0, t1 + 1.2)
    finally:
        viewer.send_signal(signal.SIGTERM)
        viewer.wait(timeout=30)
        for proc, _ in cameras:
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                proc.wait(timeout=20)
    cores = (cpu1 - cpu0) / (t1 - t0)
    shown = [rates.get(c, 0.0) for c in (rates.keys() if rates else [])]
    shown += [0.0] * (tiles - len(shown))
    return cores, min(shown), sum(shown) / tiles


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--tiles", default="1,4,16,32")
    args = parser.parse_args()
    display = Display()
    print(f"wall of tiles, each its own camera at 640x480 25 f/s; window 1280x960 on "
          f"{display.name}; {os.cpu_count()} cores")
    print(f"{'tiles':>5} {'f/s per tile (lowest)':>22} {'f/s per tile (mean)':>20} "
          f"{'viewer CPU (cores)':>19} {'CPU ms per frame':>17}")
    for tiles in [int(t) for t in args.tiles.split(",")]:
        with tempfile.TemporaryDirectory(prefix="ovix-wall-cost-") as drive:
            cores, lowest, mean = measure(args.build, tiles, args.seconds, drive, display)
        frames = mean * tiles
        per_frame = cores / frames * 1000 if frames > 0 else float("nan")
        print(f"{tiles:5d} {lowest:22.1f} {mean:20.1f} {cores:19.2f} {per_frame:17.2f}")
    # Tiles whose cameras are gone: the controls retry now and then, the window has nothing new
    # to upload or present.
    for tiles in (1, 16):
        with tempfile.TemporaryDirectory(prefix="ovix-wall-cost-") as drive:
            cores, _, _ = measure(args.build, tiles, args.seconds, drive, display, gone=True)
        print(f"{tiles:5d} tiles whose cameras are gone: viewer CPU {cores * 100:.2f} % of a core")
    display.close()


if __name__ == "__main__":
    main()
