#!/usr/bin/env python3
"""What ovix-bridge costs: one simulated camera at 640x480 and 25 f/s served as stream.mjpg to 50
clients, against one ovix-view window showing that camera (on an Xvfb of the bench's own when
there is one); then 16 such cameras with 4 clients each. The bridge serves the camera's own JPEG
pictures, so its cost is the control's (receive, decode, filters, a small paint) plus the
copies to the clients.

It prints the pictures per second each client received (lowest and mean) and the CPU of the
bridge or viewer process alone (cameras and clients run in processes of their own).

usage: bench/bridge_cost.py [--build build] [--seconds 10] [--clients 50]
"""
import argparse
import multiprocessing
import os
import re
import selectors
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wall_cost import Display, cpu_seconds, start_camera  # noqa: E402

BOUNDARY = b"--ovixframe\r\n"


def read_streams(port, paths, seconds, queue):
    """Reads every stream for `seconds` after a second of warm-up; puts the pictures per second of
    each (parts counted by their boundary line) on the queue."""
    selector = selectors.DefaultSelector()
    counts = {}
    for i, path in enumerate(paths):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(f"GET {path} HTTP/1.0\r\nHost: bench\r\n\r\n".encode())
        s.setblocking(False)
        selector.register(s, selectors.EVENT_READ, i)
        counts[i] = [0, b""]
    buffer = bytearray(1 << 18)
    start = time.monotonic() + 1.0
    end = start + seconds
    started = False
    while True:
        now = time.monotonic()
        if now >= end:
            break
        if not started and now >= start:
            for c in counts.values():
                c[0] = 0
            started = True
        for key, _ in selector.select(timeout=0.1):
            n = key.fileobj.recv_into(buffer)
            if n <= 0:
                selector.unregister(key.fileobj)
                continue
            c = counts[key.data]
            chunk = c[1] + bytes(buffer[:n])
            c[0] += chunk.count(BOUNDARY)
            c[1] = chunk[-(len(BOUNDARY) - 1):]
    queue.put([counts[i][0] / seconds for i in range(len(paths))])


def run_bridge(build, drive, cameras):
    env = dict(os.environ, OVIX_DRIVE_C=drive, XDG_CONFIG_HOME=os.path.join(drive, "config"))
    proc = subprocess.Popen(
        [f"{build}/apps/bridge/ovix-bridge", "--listen", "127.0.0.1:0", "--clients", "1000",
         "--clients-per-camera", "1000",
         *[f"cam{i}=127.0.0.1:{port}" for i, (_, port) in enumerate(cameras)]],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    for line in proc.stdout:
        match = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", line)
        if match:
            return proc, int(match.group(1))
    sys.exit("ovix-bridge did not start")


def measure_bridge(build, cameras_count, clients_each, seconds):
    cameras = [start_camera(build) for _ in range(cameras_count)]
    with tempfile.TemporaryDirectory(prefix="ovix-bridge-cost-") as drive:
        bridge, port = run_bridge(build, drive, cameras)
        try:
            time.sleep(3)  # connected, first pictures
            paths = [f"/cameras/cam{i}/stream.mjpg" for i in range(cameras_count)
                     for _ in range(clients_each)]
            queue = multiprocessing.Queue()
            reader = multiprocessing.Process(target=read_streams,
                                             args=(port, paths, seconds, queue))
            reader.start()
            time.sleep(1.0)
            cpu0, t0 = cpu_seconds(bridge.pid), time.monotonic()
            rates = queue.get(timeout=seconds + 60)
            cpu1, t1 = cpu_seconds(bridge.pid), time.monotonic()
            reader.join()
        finally:
            bridge.send_signal(signal.SIGTERM)
            bridge.wait(timeout=30)
            for proc, _ in cameras:
                proc.send_signal(signal.SIGTERM)
                proc.wait(timeout=20)
    return (cpu1 - cpu0) / (t1 - t0), min(rates), sum(rates) / len(rates)


def measure_view(build, seconds, display):
    camera, port = start_camera(build)
    with tempfile.TemporaryDirectory(prefix="ovix-bridge-cost-") as drive:
        env = dict(os.environ, OVIX_DRIVE_C=drive, SDL_AUDIODRIVER="dummy",
                   XDG_CONFIG_HOME=os.path.join(drive, "config"))
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(display.env)
        viewer = subprocess.Popen([f"{build}/apps/view/ovix-view", "--size", "640x480",
                                   f"127.0.0.1:{port}"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        try:
            time.sleep(3)
            cpu0, t0 = cpu_seconds(viewer.pid), time.monotonic()
            time.sleep(seconds)
            cpu1, t1 = cpu_seconds(viewer.pid), time.monotonic()
        finally:
            viewer.send_signal(signal.SIGTERM)
            viewer.wait(timeout=30)
            camera.send_signal(signal.SIGTERM)
            camera.wait(timeout=20)
    return (cpu1 - cpu0) / (t1 - t0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--clients", type=int, default=50)
    args = parser.parse_args()
    display = Display()
    try:
        view = measure_view(args.build, args.seconds, display)
    finally:
        display.close()
    print(f"ovix-bridge: cameras at 640x480 25 f/s, clients of stream.mjpg; {os.cpu_count()} cores")
    print(f"{'cameras x clients':>18} {'f/s per client (lowest)':>24} {'(mean)':>7} "
          f"{'bridge CPU (cores)':>19} {'vs one ovix-view window':>24}")
    for cameras, clients in ((1, args.clients), (16, 4)):
        cores, lowest, mean = measure_bridge(args.build, cameras, clients, args.seconds)
        print(f"{f'{cameras} x {clients}':>18} {lowest:24.1f} {mean:7.1f} {cores:19.2f} "
              f"{cores / view:23.2f}x")
    print(f"one ovix-view window ({display.name}) showing one camera: {view:.2f} cores")


if __name__ == "__main__":
    main()
