#!/usr/bin/env python3
"""What a running viewer costs, side by side with decoding alone, in one run.

Starts ovix-camsim on loopback and measures, from /proc:
  * an idle connected viewer (the camera accepts the stream and sends nothing): wake-ups per
    second (voluntary context switches of all of ovix-view's threads) and CPU per second;
  * ovix-view receiving 640x480 at 25 f/s: CPU seconds per 1000 frames and wake-ups per second;
  * the control's decoder alone on one of the camera's own pictures (ovix-tool decode --repeat):
    CPU seconds per 1000 frames.

usage: bench/viewer_cost.py [--build build] [--seconds 20]
"""
import argparse
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """utime + stime of the whole process (all threads), from /proc/<pid>/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def context_switches(pid):
    """Sums of voluntary and involuntary context switches over /proc/<pid>/task/*/status."""
    voluntary = involuntary = 0
    task_dir = f"/proc/{pid}/task"
    for tid in os.listdir(task_dir):
        try:
            with open(f"{task_dir}/{tid}/status") as f:
                text = f.read()
        except OSError:
            continue  # the thread ended meanwhile
        voluntary += int(re.search(r"^voluntary_ctxt_switches:\s*(\d+)", text, re.M).group(1))
        involuntary += int(re.search(r"^nonvoluntary_ctxt_switches:\s*(\d+)", text, re.M).group(1))
    return voluntary, involuntary


class Camera:
    """ovix-camsim on loopback with the given flags; frames() after stop()."""

    def __init__(self, build, *flags):
        self.proc = subprocess.Popen(
            [f"{build}/apps/camsim/ovix-camsim", "--port", "0", "--motion-every", "0", *flags],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        match = re.match(r"port=(\d+)", line)
        if not match:
            sys.exit(f"ovix-camsim did not start: {line!r}")
        self.port = int(match.group(1))
        self.summary = ""

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        _, self.summary = self.proc.communicate(timeout=20)

    def frames(self):
        match = re.search(r"(\d+) frames", self.summary)
        return int(match.group(1)) if match else 0


def start_viewer(build, port, drive):
    env = dict(os.environ, OVIX_DRIVE_C=drive)
    return subprocess.Popen(
        [f"{build}/apps/view/ovix-view", "--headless", f"http://127.0.0.1:{port}/view.htm?Video=y"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)


def stop_process(proc):
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=20)


def measure_window(pid, seconds):
    cpu0, (vol0, inv0) = cpu_seconds(pid), context_switches(pid)
    t0 = time.monotonic()
    time.sleep(seconds)
    cpu1, (vol1, inv1) = cpu_seconds(pid), context_switches(pid)
    elapsed = time.monotonic() - t0
    return (cpu1 - cpu0) / elapsed, (vol1 - vol0) / elapsed, (inv1 - inv0) / elapsed


def grab_picture(port, path):
    """One JPEG of the camera's stream: the payload of its first frame."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(b"GET /cgi-bin/Stream?Video?Acc=?Pwd=?webcamPWD=\r\n\r\n")

        def read(n):
            data = b""
            while len(data) < n:
                chunk = s.recv(n - len(data))
                if not chunk:
                    sys.exit("the camera closed the stream")
                data += chunk
            return data

        header = read(40)
        payload = read(struct.unpack_from("<I", header, 22)[0])
    with open(path, "wb") as f:
        f.write(payload)


def decode_alone(build, picture, out, repeat):
    """CPU seconds of `ovix-tool decode --repeat`, read from /proc once it has exited (before it
    is reaped, so its /proc entry still holds its times)."""
    proc = subprocess.Popen(
        [f"{build}/apps/tool/ovix-tool", "decode", picture, out, "--repeat", str(repeat)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
    cpu = cpu_seconds(proc.pid)
    stdout, stderr = proc.communicate()
    if proc.returncode != 0:
        sys.exit(f"ovix-tool decode failed: {stderr}")
    return cpu, stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    build = args.build

    with tempfile.TemporaryDirectory(prefix="ovix-viewer-cost-") as tmp:
        # Idle: the camera takes the stream request and then stays silent.
        camera = Camera(build, "--stall-after", "0", "--stall-ms", "600000")
        viewer = start_viewer(build, camera.port, tmp)
        time.sleep(2)  # connected and settled
        idle_cpu, idle_wakeups, idle_involuntary = measure_window(viewer.pid, args.seconds / 2)
        stop_process(viewer)
        camera.stop()

        # Streaming 640x480 at 25 f/s. The viewer's CPU is read just before it is told to end;
        # the frames are what the camera sent it over its whole run.
        camera = Camera(build, "--size", "640x480", "--fps", "25")
        picture = os.path.join(tmp, "frame.jpg")
        grab_picture(camera.port, picture)
        viewer = start_viewer(build, camera.port, tmp)
        started = time.monotonic()
        time.sleep(2)
        start_cpu = cpu_seconds(viewer.pid)  # start-up: settings, tables, threads, first frames
        window_cpu, run_wakeups, run_involuntary = measure_window(viewer.pid, args.seconds)
        run_cpu = cpu_seconds(viewer.pid)
        run_seconds = time.monotonic() - started
        stop_process(viewer)
        camera.stop()
        frames = camera.frames() - 1  # the picture grabbed above
        if frames <= 0:
            sys.exit("the viewer received no frames")
        rate = frames / run_seconds

        repeat = max(500, frames)
        decode_cpu, decode_line = decode_alone(build, picture, os.path.join(tmp, "frame.bmp"),
                                               repeat)

    per_1000_viewer = run_cpu / frames * 1000
    # Steady state: CPU per second over the measuring window at the rate the camera delivered.
    per_1000_steady = window_cpu / rate * 1000
    per_1000_decode = decode_cpu / repeat * 1000
    print(f"picture: {decode_line}")
    print(f"{'':34} {'CPU s/1000 frames':>18} {'wake-ups/s':>11} {'involuntary/s':>14}")
    print(f"{'idle connected ovix-view':34} {'-':>18} {idle_wakeups:11.1f} {idle_involuntary:14.1f}"
          f"   (CPU {idle_cpu * 100:.2f} % of a core)")
    print(f"{'ovix-view 640x480 25 f/s, whole run':34} {per_1000_viewer:18.3f} {run_wakeups:11.1f}"
          f" {run_involuntary:14.1f}   ({frames} frames at {rate:.1f} f/s,"
          f" {start_cpu:.3f} s CPU in the first 2 s)")
    print(f"{'ovix-view 640x480 25 f/s, steady':34} {per_1000_steady:18.3f} {'':>11} {'':>14}")
    print(f"{'decode alone (ovix-tool --repeat)':34} {per_1000_decode:18.3f} {'-':>11} {'-':>14}"
          f"   ({repeat} pictures)")
    print(f"viewer / decode alone: {per_1000_viewer / per_1000_decode:.2f} whole run, "
          f"{per_1000_steady / per_1000_decode:.2f} steady")


if __name__ == "__main__":
    main()
