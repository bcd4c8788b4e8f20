#!/usr/bin/env python3
"""Speed and cost of Tavik Smart Update, measured from outside the program
on a virtual screen (a benchmark, not a test: it prints figures).

  benchmark_app.py BUILD-DIR

Prints: the time from start to the window shown; the CPU used while idle for
30 s without and with a device; the CPU used during a run of the sample
update set; the peak memory; and the longest time the window's thread was
busy in one go during the run, sampled from /proc every millisecond (a
thread that is runnable but waiting for a core counts as busy, so on a
loaded machine this is an upper bound)."""
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import WRITE_BAR, AppSession, Xvfb  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
IDLE_SECONDS = 30
RUN_SPEED_FACTOR = "4"


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class BusyProbe(threading.Thread):
    """Samples the state of the process's main thread every millisecond and
    keeps the longest stretch it spent running."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.path = f"/proc/{pid}/task/{pid}/stat"
        self.stop = threading.Event()
        self.longest = 0.0

    def run(self):
        started = None
        while not self.stop.is_set():
            try:
                with open(self.path) as stat:
                    state = stat.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                return
            now = time.monotonic()
            if state == "R":
                started = started or now
                self.longest = max(self.longest, now - started)
            else:
                started = None
            time.sleep(0.001)


def program_pid(session):
    return int(session.xdotool("getwindowpid", session.window))


def idle_cpu(session):
    pid = program_pid(session)
    time.sleep(2)
    before, start = cpu_seconds(pid), time.monotonic()
    time.sleep(IDLE_SECONDS)
    return (cpu_seconds(pid) - before) / (time.monotonic() - start) * 100


def main():
    build = os.path.abspath(sys.argv[1])
    program = f"{build}/app/tavik-smart-update"
    runner = f"{build}/tools/virtual_device_runner/tavik-virtual-device"
    update_set_tool = f"{build}/tests/device/dfuse_flash_client"
    skin = f"{build}/app/skin"
    folder = tempfile.mkdtemp(prefix="tavik-bench-")
    subprocess.run([update_set_tool, "make-set", folder, "full"], check=True, stdout=subprocess.DEVNULL)
    screen = Xvfb()
    try:
        started = time.monotonic()
        session = AppSession([program], folder, screen.display, skin)
        while not session.has_text(session.screenshot(), AppSession.MODEL_LABEL):
            time.sleep(0.01)
        print(f"start to window shown (model label drawn): {time.monotonic() - started:.2f} s")
        print(f"CPU while idle {IDLE_SECONDS} s without a device: {idle_cpu(session):.2f} % of one core")
        session.kill()

        session = AppSession([runner, "--speed-factor", RUN_SPEED_FACTOR, "--", program], folder,
                             screen.display, skin)
        while not session.update_enabled(session.screenshot()):
            time.sleep(0.1)
        print(f"CPU while idle {IDLE_SECONDS} s with a device: {idle_cpu(session):.2f} % of one core")

        pid = program_pid(session)
        probe = BusyProbe(pid)
        probe.start()
        before, start = cpu_seconds(pid), time.monotonic()
        session.click(AppSession.UPDATE)
        while True:
            rows = session.rows(session.screenshot())
            if all(r["bar"] == WRITE_BAR and r["reach"] > 0.97 for r in rows):
                break
            time.sleep(0.5)
        elapsed = time.monotonic() - start
        cpu = cpu_seconds(pid) - before
        probe.stop.set()
        probe.join()
        print(f"run of 8.5 MiB at speed factor {RUN_SPEED_FACTOR}: {elapsed:.1f} s, "
              f"CPU {cpu:.2f} s = {cpu / elapsed * 100:.1f} % of one core")
        print(f"peak memory (VmHWM): {peak_memory_kib(pid) / 1024:.1f} MiB")
        print(f"longest stretch the window's thread ran in one go during the run: {probe.longest * 1000:.0f} ms")
        session.kill()
    finally:
        screen.close()
        subprocess.run(["rm", "-rf", folder])


if __name__ == "__main__":
    main()
