#!/usr/bin/env python3
"""Flashes 1 MiB into alternate setting 0 of the virtual device with dfu-util,
through tavik-virtual-device at speed factor 0, and prints the wall and CPU
time of the client (dfu-util) and of the runner, per MiB and per control
transfer. A benchmark, not a test: it asserts nothing.

Usage: benchmark_flash.py [PATH-TO-tavik-virtual-device] [RUNS]
"""
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024


def cpu(usage):
    return usage.ru_utime + usage.ru_stime


def client_mode(report, command):
    """Runs inside the runner: times dfu-util alone and reports, with what this
    wrapper itself used, so that the runner's share can be told apart."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    with open(report, "w") as out:
        json.dump({"status": os.waitstatus_to_exitcode(status), "wall": wall,
                   "cpu": cpu(usage),
                   "wrapper_cpu": cpu(resource.getrusage(resource.RUSAGE_SELF)) +
                   cpu(resource.getrusage(resource.RUSAGE_CHILDREN))}, out)
    return os.waitstatus_to_exitcode(status)


def run(runner, folder, firmware, extra):
    report = os.path.join(folder, "client.json")
    command = [runner, "--speed-factor", "0", *extra, "--", sys.executable, __file__,
               "--client", report, "dfu-util", "-a", "0", "-s", "0x08000000", "-D", firmware]
    start = time.monotonic()
    runner_process = subprocess.Popen(command)
    _, status, usage = os.wait4(runner_process.pid, 0)
    wall = time.monotonic() - start
    if status != 0:
        sys.exit(f"the flash failed (status {os.waitstatus_to_exitcode(status)})")
    with open(report) as source:
        client = json.load(source)
    return {"runner_wall": wall, "runner_cpu": cpu(usage) - client["wrapper_cpu"],
            "client_wall": client["wall"], "client_cpu": client["cpu"]}


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--client":
        return client_mode(sys.argv[2], sys.argv[3:])
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "../../build/default/tools/virtual_device_runner/tavik-virtual-device")
    runner = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else default)
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3

    with tempfile.TemporaryDirectory() as folder:
        firmware = os.path.join(folder, "firmware.bin")
        with open(firmware, "wb") as out:
            out.write(os.urandom(MIB))
        # One run with the request log to count the control transfers; the
        # timed runs go without it.
        log = os.path.join(folder, "requests.log")
        run(runner, folder, firmware, ["--request-log", log])
        with open(log) as lines:
            transfers = sum(1 for line in lines if " -> " in line and ("IN " in line or "OUT " in line))
        results = [run(runner, folder, firmware, []) for _ in range(runs)]

    best = {key: min(r[key] for r in results) for key in results[0]}
    print(f"dfu-util -a 0 -s 0x08000000 -D <1 MiB> through tavik-virtual-device --speed-factor 0")
    print(f"control transfers per MiB: {transfers} (enumeration included); best of {runs} runs")
    print(f"{'':8} {'wall s/MiB':>11} {'CPU s/MiB':>10} {'wall us/xfer':>13} {'CPU us/xfer':>12}")
    for who in ("client", "runner"):
        wall, used = best[f"{who}_wall"], best[f"{who}_cpu"]
        print(f"{who:8} {wall:11.3f} {used:10.3f} {wall / transfers * 1e6:13.1f} "
              f"{used / transfers * 1e6:12.1f}")
    print("runner wall time includes its start, the testbed, enumeration and shutdown")


if __name__ == "__main__":
    sys.exit(main())
