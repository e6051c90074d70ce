"""A private X server for the benches' windows."""
import os
import shutil
import subprocess


class Display:
    """Where the window goes: a private Xvfb when it can be started, else SDL's offscreen driver."""

    def __init__(self, size="1920x1080"):
        self.proc = None
        self.env = {"SDL_VIDEODRIVER": "offscreen"}
        self.name = "offscreen"
        if shutil.which("Xvfb") is None:
            return
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            self.proc = None
            return
        self.env = {"SDL_VIDEODRIVER": "x11", "DISPLAY": f":{number}"}
        self.name = f"Xvfb :{number}"

    def close(self):
        if self.proc is not None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
