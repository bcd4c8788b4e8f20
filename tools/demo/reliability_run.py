#!/usr/bin/env python3
"""How reliably Tavik Smart Update survives a device pulled at a random moment
(a benchmark-style program, not a test: it prints figures).

  reliability_run.py BUILD-DIR [--runs N] [--speed-factor F] [--seed S] [--keep FOLDER]

Writes the demo's update set once, then, N times: starts the program on a
virtual screen under tavik-virtual-device, presses Update, and has the runner
pull the device at a random moment of the run and plug it back 0.5 to 3 s
later. A device back within the few checks the run waits for it makes the
run start again by itself; one back later ends the run with the box that says
the device holds a partial update, and once Update is enabled again the
program presses Update once more. Either way that run must flash the whole
set: the device's memory is compared with the files after the program is
closed. A run is good when it does and no box other than those two came up
("Please connect the cable!!", the answer to a device lost between two
files, and the box of a device lost during a run). The pull times are drawn over the length of one undisturbed
run, which a first run measures. Prints one line per run and the count of
good runs; exits with 1 unless every run was good. The program's log of each
run that was not good is kept in FOLDER (default: the scratch folder, which
is then kept)."""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession, Xvfb, wait_for  # noqa: E402

LOST_BETWEEN_FILES = "Please connect the cable!!"
LOST_DURING_A_RUN = "The device was lost during "
LOG = os.path.join("state", "tavik-smart-update", "tavik-smart-update.log")


class Tools:
    def __init__(self, build):
        self.program = os.path.join(build, "app", "tavik-smart-update")
        self.runner = os.path.join(build, "tools", "virtual_device_runner", "tavik-virtual-device")
        self.update_set_tool = os.path.join(build, "tests", "device", "dfuse_flash_client")
        self.skin = os.path.join(build, "app", "skin")


def log_count(folder, text):
    try:
        with open(os.path.join(folder, LOG), encoding="utf-8") as log:
            return log.read().count(text)
    except FileNotFoundError:
        return 0


class Run:
    """One start of the program in FOLDER under the runner, with the runner's
    TIMELINE options."""

    def __init__(self, tools, screen, folder, speed_factor, timeline):
        self.folder = folder
        self.boxes = []
        os.makedirs(os.path.join(folder, "memory"), exist_ok=True)
        self.started = time.monotonic()
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.session = AppSession([tools.runner, "--speed-factor", speed_factor, "--save-raw", "memory",
                                   *timeline, "--", tools.program],
                                  folder, screen.display, tools.skin,
                                  # English, whose words the boxes are told apart by.
                                  environment={"XDG_STATE_HOME": os.path.join(folder, "state"),
                                               "XDG_RUNTIME_DIR": runtime,
                                               "LANGUAGE": "en", "LANG": "C.UTF-8"})

    def since_start(self):
        return time.monotonic() - self.started

    def close_boxes(self, timeout):
        """Closes every box that comes up within TIMEOUT seconds, noting its text."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            box = self.session.message_box(min(0.3, max(0.05, deadline - time.monotonic())))
            if box:
                self.boxes.append(box[2].strip())
                self.session.close_box(box[1])
                self.session.window_gone(box[1], 5)

    def update_enabled(self):
        return self.session.update_enabled(self.session.screenshot())

    def press_update_for_a_run(self, timeout):
        """Presses Update until the log shows a run started; True when one did."""
        started = log_count(self.folder, "update run started")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.update_enabled():
                self.session.click(AppSession.UPDATE)
                if wait_for(lambda: log_count(self.folder, "update run started") > started, 2, 0.1):
                    return True
            self.close_boxes(0.5)
        return False

    def wait_for_a_whole_run(self, ended_before, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if log_count(self.folder, "update run ended: every file written") > ended_before:
                return True
            self.close_boxes(0.5)
        return False

    def finish(self):
        self.session.click(AppSession.EXIT)
        ended = self.session.wait(30) is not None
        self.session.kill()
        return ended


def memory_holds(tools, folder, files):
    return subprocess.run([tools.update_set_tool, "verify", os.path.join(folder, "memory"), *files],
                          capture_output=True).returncode == 0


def measure(tools, screen, scratch, files, speed_factor):
    """An undisturbed run: when Update is pressed after the start, and how long
    the run takes."""
    folder = os.path.join(scratch, "measure")
    make_folder(folder, files)
    run = Run(tools, screen, folder, speed_factor, [])
    try:
        if not wait_for(run.update_enabled, 30):
            raise RuntimeError("the program did not see the device")
        pressed = run.since_start()
        if not run.press_update_for_a_run(10) or not run.wait_for_a_whole_run(0, 600):
            raise RuntimeError("an undisturbed run did not end well: " + "; ".join(run.boxes))
        duration = run.since_start() - pressed
        run.finish()
    finally:
        run.session.kill()
    if not memory_holds(tools, folder, files):
        raise RuntimeError("an undisturbed run did not write the set")
    shutil.rmtree(folder)
    return pressed, duration


def make_folder(folder, files):
    os.makedirs(folder)
    for path in files:
        shutil.copy(path, folder)


def one_run(tools, screen, folder, files, speed_factor, pull_at, back_after):
    """A run with the device pulled PULL_AT seconds after the start and back
    BACK_AFTER seconds later; returns what went wrong, or None."""
    unplug_ms = int(pull_at * 1000)
    replug_ms = unplug_ms + int(back_after * 1000)
    run = Run(tools, screen, folder, speed_factor, ["--unplug-at", str(unplug_ms), "--replug-at", str(replug_ms)])
    try:
        if not wait_for(run.update_enabled, 30):
            return "the program did not see the device"
        if not run.press_update_for_a_run(5):
            return "Update did not start the first run"
        # The pull, the replug, and the program seeing the device again.
        run.close_boxes(max(0.0, replug_ms / 1000 - run.since_start()) + 1.5)
        if log_count(folder, "device lost") == 0:
            return "the program did not see the device go"
        written = log_count(folder, "update run ended: every file written")
        # Back within the wait, the run went on by itself.
        if log_count(folder, "and came back") == 0 and not run.press_update_for_a_run(30):
            return "Update did not start a run after the replug"
        if not run.wait_for_a_whole_run(written, 600):
            return "the run after the replug did not end well"
        if not run.finish():
            return "the program did not end after Exit"
    finally:
        run.session.kill()
    if not memory_holds(tools, folder, files):
        return "the memory does not hold the whole set"
    unexpected = [box for box in run.boxes
                  if box != LOST_BETWEEN_FILES and not box.startswith(LOST_DURING_A_RUN)]
    if unexpected:
        return "box: " + " | ".join(unexpected)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="the build folder, e.g. build/default")
    parser.add_argument("--runs", type=int, default=50, help="how many runs (default 50)")
    parser.add_argument("--speed-factor", default="4",
                        help="the virtual device's speed factor (default 4: some 15 s per run of the set)")
    parser.add_argument("--seed", type=int, help="seed of the random pull times, to repeat a series")
    parser.add_argument("--keep", help="folder for the logs of runs that were not good")
    arguments = parser.parse_args()

    tools = Tools(os.path.abspath(arguments.build))
    seed = arguments.seed if arguments.seed is not None else random.randrange(1 << 30)
    chance = random.Random(seed)
    scratch = tempfile.mkdtemp(prefix="tavik-reliability-")
    keep = arguments.keep or os.path.join(scratch, "kept")
    set_folder = os.path.join(scratch, "set")
    subprocess.run([tools.update_set_tool, "make-set", set_folder, "full"], check=True, stdout=subprocess.DEVNULL)
    files = sorted(os.path.join(set_folder, name) for name in os.listdir(set_folder) if name.endswith(".dfu"))

    screen = Xvfb()
    good = 0
    kept_any = False
    try:
        pressed, duration = measure(tools, screen, scratch, files, arguments.speed_factor)
        print(f"seed {seed}; speed factor {arguments.speed_factor}; an undisturbed run takes {duration:.1f} s")
        for number in range(1, arguments.runs + 1):
            into_run = chance.uniform(0, duration)
            back_after = chance.uniform(0.5, 3.0)
            folder = os.path.join(scratch, f"run-{number}")
            make_folder(folder, files)
            began = time.monotonic()
            problem = one_run(tools, screen, folder, files, arguments.speed_factor, pressed + into_run, back_after)
            took = time.monotonic() - began
            where = f"pulled {into_run:5.1f} s into the run ({100 * into_run / duration:3.0f} %) for {back_after:.1f} s"
            if problem is None:
                good += 1
                print(f"run {number:3}: {where}: good ({took:.0f} s)", flush=True)
                shutil.rmtree(folder)
            else:
                print(f"run {number:3}: {where}: NOT GOOD: {problem}", flush=True)
                os.makedirs(keep, exist_ok=True)
                log = os.path.join(folder, LOG)
                if os.path.exists(log):
                    shutil.copy(log, os.path.join(keep, f"run-{number}.log"))
                    kept_any = True
                shutil.rmtree(folder)
    finally:
        screen.close()
    print(f"{good} of {arguments.runs} runs good")
    if kept_any:
        print(f"logs of the runs that were not good: {keep}")
    if not arguments.keep and not kept_any:
        shutil.rmtree(scratch)
    return 0 if good == arguments.runs else 1


if __name__ == "__main__":
    sys.exit(main())
