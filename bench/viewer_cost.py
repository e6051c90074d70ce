#!/usr/bin/env python3
"""What a running viewer costs, side by side with decoding alone, in one run.

Starts ovix-camsim on loopback and measures, from /proc:
  * an idle connected viewer (the camera accepts the stream and sends nothing): wake-ups per
    second (voluntary context switches of all of ovix-view's threads) and CPU per second;
  * ovix-view receiving 640x480 at 25 f/s: CPU seconds per 1000 frames and wake-ups per second,
    for the whole process and for each of its threads (by name);
  * the control's decoder alone on one of the camera's own pictures (ovix-tool decode --repeat):
    CPU seconds per 1000 frames;
  * when the benchmarks are built, what one frame's work costs on its own in a tight loop (the
    decode, the default filter chain and the paint of ovix-bench's DecodeChain/640/480);
  * with Xvfb: ovix-view in a 640x480 window, and FFmpeg's ffplay in the same window size on the
    same frames (the simulated camera's pictures as HTTP multipart): CPU per frame of each.
CPU times of the running viewer come from each thread's schedstat (nanoseconds), those of the
decode alone from the exited process's rusage.

usage: bench/viewer_cost.py [--build build] [--seconds 20]
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

from xvfb_display import Display

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """utime + stime of the whole process (all threads), from /proc/<pid>/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def threads(pid):
    """{tid: (name, CPU seconds, voluntary switches)} of the process's threads now."""
    result = {}
    task_dir = f"/proc/{pid}/task"
    for tid in os.listdir(task_dir):
        try:
            with open(f"{task_dir}/{tid}/schedstat") as f:
                cpu = int(f.read().split()[0]) / 1e9
            with open(f"{task_dir}/{tid}/status") as f:
                text = f.read()
        except OSError:
            continue  # the thread ended meanwhile
        name = re.search(r"^Name:\s*(\S+)", text, re.M).group(1)
        voluntary = int(re.search(r"^voluntary_ctxt_switches:\s*(\d+)", text, re.M).group(1))
        result[tid] = (name, cpu, voluntary)
    return result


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
    """CPU (a fraction of a core), wake-ups and involuntary switches per second over the
    window, and per thread name (CPU fraction, wake-ups per second) of the threads that lived
    through it."""
    threads0, (vol0, inv0) = threads(pid), context_switches(pid)
    t0 = time.monotonic()
    time.sleep(seconds)
    threads1, (vol1, inv1) = threads(pid), context_switches(pid)
    elapsed = time.monotonic() - t0
    per_thread = {}
    for tid, (name, cpu1, wake1) in threads1.items():
        if tid not in threads0:
            continue
        _, cpu0, wake0 = threads0[tid]
        cpu, wake = per_thread.get(name, (0.0, 0.0))
        per_thread[name] = (cpu + (cpu1 - cpu0) / elapsed, wake + (wake1 - wake0) / elapsed)
    cpu = sum(c for c, _ in per_thread.values())
    return cpu, (vol1 - vol0) / elapsed, (inv1 - inv0) / elapsed, per_thread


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
    """CPU seconds of `ovix-tool decode --repeat`, from its rusage when it exits."""
    with tempfile.TemporaryFile(mode="w+") as stdout, tempfile.TemporaryFile(mode="w+") as stderr:
        proc = subprocess.Popen(
            [f"{build}/apps/tool/ovix-tool", "decode", picture, out, "--repeat", str(repeat)],
            stdout=stdout, stderr=stderr, text=True)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        stdout.seek(0)
        stderr.seek(0)
        if proc.returncode != 0:
            sys.exit(f"ovix-tool decode failed: {stderr.read()}")
        return usage.ru_utime + usage.ru_stime, stdout.read().strip()


def frame_work_alone(build):
    """Microseconds of the decode, the default filters and the paint of one 640x480 camera
    frame in ovix-bench's tight loop, each done whole, and of the same frame as the decode thread
    takes it (filtered band by band as it is decoded, then painted); None when the benchmarks are
    not built."""
    bench = f"{build}/bench/ovix-bench"
    if not os.path.exists(bench):
        return None
    out = subprocess.run([bench, "--benchmark_filter=^DecodeChain/640/480",
                          "--benchmark_format=json"], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    run = json.loads(out.stdout)["benchmarks"][0]
    decode = run["decode_us"]
    return decode, decode * run["filters_ratio"], decode * run["paint_ratio"], run["frame_us"]


def windowed_cost(build, seconds, drive):
    """CPU ms per frame of ovix-view in a window and of ffplay, each alone on an X server of
    the bench's own, each showing 640x480 at 25 f/s from its own simulated camera."""
    display = Display("1280x720")
    if display.proc is None or shutil.which("ffplay") is None:
        display.close()
        return None
    costs = {}
    try:
        for player in ("ovix-view", "ffplay"):
            camera = Camera(build, "--size", "640x480", "--fps", "25")
            env = dict(os.environ, SDL_AUDIODRIVER="dummy", OVIX_DRIVE_C=drive,
                       XDG_CONFIG_HOME=os.path.join(drive, "config"), **display.env)
            if player == "ovix-view":
                args = [f"{build}/apps/view/ovix-view", "--size", "640x480",
                        f"127.0.0.1:{camera.port}"]
            else:
                args = ["ffplay", "-loglevel", "quiet", "-an", "-x", "640", "-y", "480", "-f",
                        "mpjpeg", f"http://127.0.0.1:{camera.port}/stream.mjpg"]
            proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, env=env)
            time.sleep(3)
            cpu0, t0 = cpu_seconds(proc.pid), time.monotonic()
            time.sleep(seconds)
            cpu1, t1 = cpu_seconds(proc.pid), time.monotonic()
            stop_process(proc)
            camera.stop()
            costs[player] = (cpu1 - cpu0) / ((t1 - t0) * 25) * 1000
    finally:
        display.close()
    return costs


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
        idle_cpu, idle_wakeups, idle_involuntary, _ = measure_window(viewer.pid,
                                                                     args.seconds / 2)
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
        window_cpu, run_wakeups, run_involuntary, per_thread = measure_window(viewer.pid,
                                                                              args.seconds)
        run_cpu = cpu_seconds(viewer.pid)
        run_seconds = time.monotonic() - started
        stop_process(viewer)
        camera.stop()
        frames = camera.frames() - 1  # the picture grabbed above
        if frames <= 0:
            sys.exit("the viewer received no frames")
        rate = frames / run_seconds

        repeat = max(3000, frames)  # start-up and the file writes spread thin
        decode_cpu, decode_line = decode_alone(build, picture, os.path.join(tmp, "frame.bmp"),
                                               repeat)
        work = frame_work_alone(build)
        windowed = windowed_cost(build, args.seconds / 2, tmp)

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
    if work is not None:
        decode_us, filters_us, paint_us, frame_us = work
        total = frame_us / 1000
        print(f"{'frame work alone (ovix-bench loop)':34} {total:18.3f} {'-':>11} {'-':>14}"
              f"   (done whole: decode {decode_us / 1000:.3f}, default filters"
              f" {filters_us / 1000:.3f}, paint {paint_us / 1000:.3f})")
    print("steady, by thread:")
    for name, (cpu, wakeups) in sorted(per_thread.items(), key=lambda kv: -kv[1][0]):
        print(f"  {name:32} {cpu / rate * 1000:18.3f} {wakeups:11.1f}")
    print(f"viewer / decode alone: {per_1000_viewer / per_1000_decode:.2f} whole run, "
          f"{per_1000_steady / per_1000_decode:.2f} steady")
    if work is not None:
        print(f"frame work alone / decode alone: {total / per_1000_decode:.2f}; "
              f"viewer / frame work alone: {per_1000_steady / total:.2f} steady")
    if windowed is not None:
        ours, theirs = windowed["ovix-view"], windowed["ffplay"]
        print(f"in a 640x480 window on Xvfb, CPU ms per frame: ovix-view {ours:.2f}, "
              f"ffplay {theirs:.2f}; ovix-view / ffplay {ours / theirs:.2f}")


if __name__ == "__main__":
    main()
