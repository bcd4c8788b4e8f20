#!/usr/bin/env python3
"""tavik-smart-update --cli end to end: the built program without a window or
a display, in a folder of update files under tavik-virtual-device, read back
from its standard output and error, its exit status, its log, the virtual
device's request log and its saved memory.

  command_line_face_test.py PROGRAM RUNNER UPDATE-SET-TOOL [TEST-NAME...]"""
import json
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = RUNNER = UPDATE_SET_TOOL = None

FAST = "0"
NO_DISPLAY = {"DISPLAY", "WAYLAND_DISPLAY"}


def screen_of(shown):
    """The lines a terminal shows once it has been sent shown: the program
    moves up with ESC [ n F, clears a line with ESC [ 2 K and ends lines with
    a line feed, which the terminal sends as CR LF."""
    lines, row, column = [""], 0, 0
    at = 0
    while at < len(shown):
        control = re.match(r"\x1b\[(\d*)([FK])", shown[at:])
        if control:
            if control.group(2) == "F":
                row, column = max(0, row - int(control.group(1) or 1)), 0
            else:
                lines[row] = ""
            at += control.end()
            continue
        character = shown[at]
        at += 1
        if character == "\r":
            column = 0
        elif character == "\n":
            row, column = row + 1, 0
            if row == len(lines):
                lines.append("")
        else:
            line = lines[row].ljust(column)
            lines[row] = line[:column] + character + line[column + 1:]
            column += 1
    return lines


class CommandLineFace(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tavik-cli-")
        self.make_set()

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def make_set(self):
        subprocess.run([UPDATE_SET_TOOL, "make-set", self.folder, "small"], check=True,
                       stdout=subprocess.DEVNULL)
        for name in os.listdir(self.folder):
            if name.endswith(".bin"):
                os.remove(os.path.join(self.folder, name))

    def files(self):
        return sorted(os.path.join(self.folder, n) for n in os.listdir(self.folder)
                      if n.endswith(".dfu"))

    def environment(self):
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = {k: v for k, v in os.environ.items() if k not in NO_DISPLAY}
        env.update({"XDG_STATE_HOME": os.path.join(self.folder, "state"),
                    "XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": ""})
        return env

    def older_contents(self):
        """Runner options for a device that holds other contents in every
        byte, as after an older update: every sector is erased."""
        memory = os.path.join(self.folder, "older.mem")
        with open(memory, "wb") as older:
            older.write(bytes(17 * 1024 * 1024))
        return ["--memory", memory]

    def command(self, arguments, runner_options=(), speed=FAST, with_device=True):
        command = [PROGRAM, "--cli", *arguments, self.folder]
        if with_device:
            command = [RUNNER, "--speed-factor", speed, "--save-raw",
                       os.path.join(self.folder, "memory"), "--request-log",
                       os.path.join(self.folder, "requests.txt"), *runner_options, "--", *command]
        os.makedirs(os.path.join(self.folder, "memory"), exist_ok=True)
        return command

    def run_program_as(self, command, runner_options=(), timeout=120):
        """Runs command under the runner, as run_program runs the program."""
        os.makedirs(os.path.join(self.folder, "memory"), exist_ok=True)
        done = subprocess.run(
            [RUNNER, "--speed-factor", FAST, "--request-log",
             os.path.join(self.folder, "requests.txt"), *runner_options, "--", *command],
            cwd=self.folder, env=self.environment(), capture_output=True, text=True,
            timeout=timeout)
        return done.returncode, done.stdout, done.stderr

    def run_program(self, arguments=(), runner_options=(), with_device=True, speed=FAST,
                    timeout=120):
        done = subprocess.run(self.command(arguments, runner_options, speed, with_device),
                              cwd=self.folder, env=self.environment(), capture_output=True,
                              text=True, timeout=timeout)
        return done.returncode, done.stdout, done.stderr

    def memory_holds_the_set(self, device=1):
        """Whether the device's saved memory (device K's in memory.K) holds
        the set."""
        memory = os.path.join(self.folder, "memory" + ("" if device == 1 else f".{device}"))
        verify = subprocess.run([UPDATE_SET_TOOL, "verify", memory, *self.files()],
                                capture_output=True, text=True)
        return verify.returncode == 0

    def log(self):
        path = os.path.join(self.folder, "state", "tavik-smart-update", "tavik-smart-update.log")
        with open(path, encoding="utf-8") as log:
            return log.read()

    def erases(self):
        with open(os.path.join(self.folder, "requests.txt")) as requests:
            return [line for line in requests if re.search(r"  erase 0x", line)]

    def changes(self):
        """The requests that erased or wrote the device's memory."""
        with open(os.path.join(self.folder, "requests.txt")) as requests:
            return [line for line in requests
                    if re.search(r"  (mass erase|erase 0x|write (0x|block))", line)]

    def memory_file(self):
        """Runner options for memory kept in a file from run to run."""
        return ["--memory", os.path.join(self.folder, "kept.mem")]

    def kept_memory(self):
        with open(os.path.join(self.folder, "kept.mem"), "rb") as kept:
            return kept.read()

    def compared(self, out):
        """Each file's counts from the lines of a dry run, by file name."""
        found = {}
        for line in out.splitlines():
            match = re.match(r"^USB-BUS1-PORT1-IF0: (\S+) compared: (\d+) sectors?: (\d+) "
                             r"matching, (\d+) blank, (\d+) differing; read at [\d.]+ [KM]iB/s; "
                             r"an update would take about (\d+ min )?\d+ s$", line)
            if match:
                found[match.group(1)] = tuple(int(n) for n in match.group(2, 3, 4, 5))
        return found

    def test_list_shows_each_device_with_its_serial_and_memory_layout(self):
        # The serial number as the system has it, from the device's sysfs node.
        status, out, err = self.run_program_as(
            ["sh", "-c", f"cat /sys/bus/usb/devices/1-1/serial; {PROGRAM} --cli --list; "
                         f"{PROGRAM} --cli --list --json"])
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "")
        serial, *shown = out.splitlines()
        self.assertRegex(serial, r"^\S+$")
        text, listed = shown[:-1], shown[-1]
        self.assertEqual(text, [
            f"USB-BUS1-PORT1-IF0  STM Device in DFU Mode  serial {serial}",
            "  alternate setting 0: Internal Flash, 1 MiB at 0x08000000",
            "    0x08000000    4 sectors of 16 KiB, readable, erasable, writable",
            "    0x08010000    1 sector  of 64 KiB, readable, erasable, writable",
            "    0x08020000    7 sectors of 128 KiB, readable, erasable, writable",
            "  alternate setting 1: SPI Flash, 16 MiB at 0x90000000",
            "    0x90000000  256 sectors of 64 KiB, readable, erasable, writable"])
        device = json.loads(listed)
        self.assertEqual(device["device"], "USB-BUS1-PORT1-IF0")
        self.assertEqual(device["serial"], serial)
        self.assertIsNone(device["problem"])
        self.assertEqual([m["layout"] for m in device["memories"]],
                         ["@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg",
                          "@SPI Flash  /0x90000000/256*064Kg"])
        self.assertEqual(device["memories"][1]["sectors"],
                         [{"address": 0x90000000, "count": 256, "size": 65536, "readable": True,
                           "erasable": True, "writable": True}])
        self.assertEqual([m["size"] for m in device["memories"]], [1 << 20, 16 << 20])
        with open(os.path.join(self.folder, "requests.txt")) as requests:
            asked = [line for line in requests if " -> " in line]
        self.assertTrue(asked)
        # Descriptor requests alone, to the device: nothing claimed, no DFU request.
        self.assertEqual([line for line in asked if not re.search(r"IN  80 06 ", line)], [])

    def test_list_of_a_device_that_may_not_be_opened_says_why(self):
        status, out, err = self.run_program_as(
            [PROGRAM, "--cli", "--list"], runner_options=["--no-access"])
        self.assertEqual(status, 0, err)
        self.assertRegex(out, r"^USB-BUS1-PORT1-IF0  STM Device in DFU Mode\n  serial number and "
                              r"memory layout unknown: the device could not be opened: .+\n$")

    def test_list_without_a_device_is_status_0(self):
        done = subprocess.run([PROGRAM, "--cli", "--list", "--json"], capture_output=True,
                              text=True, env=self.environment(), timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.stderr,
                         "tavik-smart-update: no device in DFU mode (0483:DF11) is attached\n")

    def test_a_dry_run_of_a_blank_device_finds_every_sector_blank_and_changes_nothing(self):
        status, out, err = self.run_program(["--dry-run"], runner_options=self.memory_file())
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "")
        found = self.compared(out)
        self.assertEqual(sorted(found), sorted(os.path.basename(f) for f in self.files()))
        for sectors, matching, blank, differing in found.values():
            self.assertEqual((matching, blank, differing), (0, sectors, 0))
        self.assertRegex(out.splitlines()[-1],
                         r"^USB-BUS1-PORT1-IF0: dry run done, nothing erased or written: 8 "
                         r"sectors: 0 matching, 8 blank, 0 differing; .* in all$")
        self.assertEqual(self.changes(), [])
        self.assertEqual(self.kept_memory(), b"\xff" * (17 << 20))
        self.assertIn("dry run ended: every file compared", self.log())

    def test_a_dry_run_after_the_update_finds_every_sector_matching(self):
        status, out, err = self.run_program(runner_options=self.memory_file())
        self.assertEqual(status, 0, err)
        updated = self.kept_memory()
        status, out, err = self.run_program(["--dry-run"], runner_options=self.memory_file())
        self.assertEqual(status, 0, err)
        found = self.compared(out)
        self.assertEqual(len(found), 3)
        for sectors, matching, blank, differing in found.values():
            self.assertEqual((matching, blank, differing), (sectors, 0, 0))
        self.assertEqual(self.changes(), [])
        self.assertEqual(self.kept_memory(), updated)

    def test_a_dry_run_finds_the_one_sector_with_a_changed_byte(self):
        status, out, err = self.run_program(runner_options=self.memory_file())
        self.assertEqual(status, 0, err)
        memory = bytearray(self.kept_memory())
        # The serial flash's first byte that the update wrote.
        changed = memory.index(next(b for b in memory[1 << 20:] if b != 0xFF), 1 << 20)
        memory[changed] ^= 0x01
        with open(os.path.join(self.folder, "kept.mem"), "wb") as kept:
            kept.write(memory)
        status, out, err = self.run_program(["--dry-run", "--json"],
                                            runner_options=self.memory_file())
        self.assertEqual(status, 0, err)
        events = [json.loads(line) for line in out.splitlines()]
        files = [e for e in events if e["phase"] == "compared"]
        self.assertEqual(sorted(e["file"] for e in files),
                         sorted(os.path.basename(f) for f in self.files()))
        for event in events:
            self.assertEqual(set(event), {"device", "file", "phase", "percent", "bytes", "result",
                                          "cause", "comparison"})
            self.assertEqual(set(event["comparison"]),
                             {"sectors", "matching", "blank", "differing", "unknown",
                              "reads_refused", "bytes_read", "read_seconds", "estimate_seconds"})
        self.assertEqual([e["comparison"]["differing"] for e in files].count(1), 1)
        self.assertEqual(sum(e["comparison"]["differing"] for e in files), 1)
        end = events[-1]
        self.assertEqual(end["result"], "compared")
        self.assertEqual(end["comparison"]["sectors"], 8)
        self.assertEqual((end["comparison"]["matching"], end["comparison"]["differing"]), (7, 1))
        self.assertEqual(end["bytes"], sum(e["bytes"] for e in files))
        self.assertAlmostEqual(end["comparison"]["estimate_seconds"],
                               sum(e["comparison"]["estimate_seconds"] for e in files), places=2)
        self.assertEqual(self.changes(), [])
        self.assertEqual(self.kept_memory(), bytes(memory))

    def test_a_dry_run_of_a_device_that_refuses_reads_says_so_with_status_0(self):
        status, out, err = self.run_program(["--dry-run"], runner_options=[
            *self.memory_file(), "--refuse-uploads-after", "0"])
        self.assertEqual(status, 0, err)
        self.assertRegex(out.splitlines()[-1],
                         r"^USB-BUS1-PORT1-IF0: dry run done, nothing erased or written: 8 "
                         r"sectors: 0 matching, 0 blank, 0 differing, 8 unknown \(the device "
                         r"refuses to read its memory\); an update would take about \d+ s in all$")
        self.assertEqual(self.changes(), [])

    def test_a_dry_run_on_a_terminal_keeps_each_files_line_above_the_redrawn_one(self):
        controller, terminal = pty.openpty()
        program = subprocess.Popen(self.command(["--dry-run"]), cwd=self.folder,
                                   env=self.environment(), stdin=subprocess.DEVNULL,
                                   stdout=terminal, stderr=subprocess.PIPE)
        os.close(terminal)
        shown = b""
        while True:
            try:
                piece = os.read(controller, 4096)
            except OSError:  # the terminal's last writer has gone
                break
            if not piece:
                break
            shown += piece
        os.close(controller)
        self.assertEqual(program.wait(timeout=60), 0, program.stderr.read())
        program.stderr.close()
        lines = [line for line in screen_of(shown.decode()) if line]
        self.assertEqual(len(lines), 5, lines)
        self.assertEqual(sorted(self.compared("\n".join(lines[:3]))),
                         sorted(os.path.basename(f) for f in self.files()))
        self.assertRegex(lines[3], r"^USB-BUS1-PORT1-IF0: dry run done, nothing erased or "
                                   r"written: 8 sectors: 0 matching, 8 blank, 0 differing; ")
        self.assertRegex(lines[4], r"^USB-BUS1-PORT1-IF0  dry run done: an update would take "
                                   r"about \d+ s in all$")

    def test_a_dry_run_with_a_file_the_set_check_refuses_is_status_1(self):
        firmware = next(f for f in self.files() if "_FW_" in f)
        with open(firmware, "r+b") as damaged:
            damaged.seek(20)
            damaged.write(b"\xff" * 64)
        status, out, err = self.run_program(["--dry-run"], runner_options=self.memory_file())
        self.assertEqual(status, 1, out + err)
        self.assertIn(os.path.basename(firmware), err)
        self.assertNotIn("compared:", out)
        with open(os.path.join(self.folder, "requests.txt")) as requests:
            self.assertNotRegex(requests.read(), r"  read 0x")
        self.assertEqual(self.changes(), [])

    def test_a_whole_set_is_written_and_said_so_line_by_line(self):
        status, out, err = self.run_program()
        self.assertEqual(status, 0, err)
        self.assertTrue(self.memory_holds_the_set())
        for name in (os.path.basename(f) for f in self.files()):
            self.assertIn(f"USB-BUS1-PORT1-IF0: {name} written 100 %", out)
        self.assertRegex(out.splitlines()[-1], r"^USB-BUS1-PORT1-IF0: \S+ update written$")
        self.assertEqual(err, "")
        self.assertIn("update run ended: every file written", self.log())

    def test_json_gives_one_valid_object_per_line_and_event(self):
        # Slow enough for the write to be seen before its reading back.
        status, out, err = self.run_program(["--json"], speed="2")
        self.assertEqual(status, 0, err)
        events = [json.loads(line) for line in out.splitlines()]
        self.assertTrue(events)
        for event in events:
            self.assertEqual(set(event), {"device", "file", "phase", "percent", "bytes", "result",
                                          "cause"})
            self.assertEqual(event["device"], "USB-BUS1-PORT1-IF0")
        phases = [e["phase"] for e in events if e["phase"]]
        self.assertIn("erasing", phases)
        self.assertIn("writing", phases)
        self.assertIn("checking", phases)
        written = [e for e in events if e["phase"] == "written"]
        self.assertEqual(sorted(e["file"] for e in written),
                         sorted(os.path.basename(f) for f in self.files()))
        self.assertTrue(all(e["bytes"] > 0 for e in written))
        self.assertEqual(events[-1]["result"], "written")

    def test_plain_writes_everything_and_ends_with_status_0(self):
        status, out, err = self.run_program(["--plain"])
        self.assertEqual(status, 0, err)
        self.assertTrue(self.memory_holds_the_set())
        self.assertIn("not checked (plain update)", self.log())

    def test_no_device_within_the_wait_is_status_3(self):
        started = time.monotonic()
        status, out, err = self.run_program(["--wait", "1"], with_device=False)
        self.assertEqual(status, 3, err)
        self.assertLess(time.monotonic() - started, 20)
        self.assertIn("no device in DFU mode (0483:DF11) appeared within 1 s", err)

    def test_no_access_is_status_4_with_what_gives_access(self):
        status, out, err = self.run_program(runner_options=["--no-access"])
        self.assertEqual(status, 4, out + err)
        self.assertIn("70-tavik-smart-update.rules", err)

    def test_a_failing_erase_is_status_1_with_its_cause_and_address(self):
        status, out, err = self.run_program(
            runner_options=[*self.older_contents(), "--fail-erase", "any=errERASE"])
        self.assertEqual(status, 1, out + err)
        self.assertRegex(err, r"USB-BUS1-PORT1-IF0: The update was stopped: .*0x[0-9A-F]{8}")
        self.assertIn("errERASE", err)

    def test_bad_arguments_are_status_2(self):
        for arguments in (["--wait", "soon"], ["--wait", "-5"], ["--bogus"],
                          ["--device", "X", "--all-devices"]):
            with self.subTest(arguments=arguments):
                status, out, err = self.run_program(arguments, with_device=False)
                self.assertEqual(status, 2, err)
                self.assertEqual(len(err.splitlines()), 1, err)
        done = subprocess.run([PROGRAM, "--json"], capture_output=True, text=True,
                              env=self.environment())
        self.assertEqual(done.returncode, 2)
        self.assertIn("only with --cli", done.stderr)

    def test_a_folder_of_two_models_needs_the_model(self):
        for name in os.listdir(self.folder):
            if name.startswith("ZORVELANT_K7_FW_"):
                shutil.copy(os.path.join(self.folder, name),
                            os.path.join(self.folder, name.replace("_K7_", "_K5_")))
        status, out, err = self.run_program()
        self.assertEqual(status, 1, err)
        self.assertIn("the folder holds update files for K5 and K7; choose one with --model", err)
        self.assertEqual(self.erases(), [])
        status, out, err = self.run_program(["--model", "K7"])
        self.assertEqual(status, 0, err)

    def test_a_signal_during_a_write_stops_the_run_cleanly(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signal_number.name):
                shutil.rmtree(os.path.join(self.folder, "state"), ignore_errors=True)
                program = subprocess.Popen(
                    self.command(["--json"], speed="0.5"), cwd=self.folder,
                    env=self.environment(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    text=True)
                for line in program.stdout:
                    if json.loads(line)["phase"] == "writing":
                        break
                # The runner passes the signal on to the program.
                program.send_signal(signal_number)
                out, err = program.communicate(timeout=60)
                self.assertEqual(program.returncode, 128 + signal_number, err)
                log = self.log()
                self.assertIn(f"{signal_number.name} received", log)
                self.assertRegex(log, r"update stopped during the write of \S+ at \d+ %")


    def test_all_devices_are_updated_at_once_and_one_failing_stops_no_other(self):
        memory = os.path.join(self.folder, "older.mem")
        with open(memory, "wb") as older:
            older.write(bytes(17 * 1024 * 1024))
        for device in (2, 3):
            shutil.copy(memory, f"{memory}.{device}")
        status, out, err = self.run_program(
            ["--all-devices"],
            runner_options=["--devices", "3", "--memory", memory, "--device", "2", "--fail-erase",
                            "any=errERASE"])
        self.assertEqual(status, 1, out + err)
        self.assertTrue(self.memory_holds_the_set(1))
        self.assertTrue(self.memory_holds_the_set(3))
        self.assertFalse(self.memory_holds_the_set(2))
        table = out[out.index("\ndevice "):]
        self.assertRegex(table, r"USB-BUS1-PORT1-IF0 +TVK0001 +written ")
        self.assertRegex(table, r"USB-BUS1-PORT2-IF0 +TVK0002 +failed .*errERASE")
        self.assertRegex(table, r"USB-BUS1-PORT3-IF0 +TVK0003 +written ")
        self.assertIn("USB-BUS1-PORT2-IF0: The update was stopped", err)
        self.assertNotIn("USB-BUS1-PORT1-IF0:", err)
        # Each device's events are its own in the one log.
        log = self.log()
        self.assertIn("USB-BUS1-PORT3-IF0: update run ended: every file written", log)
        self.assertIn("USB-BUS1-PORT2-IF0: update run stopped", log)

    def test_of_several_devices_one_is_chosen_by_its_path_or_none(self):
        status, out, err = self.run_program(runner_options=["--devices", "2"])
        self.assertEqual(status, 2, out + err)
        self.assertIn("2 devices are in DFU mode; choose one with --device PATH", err)
        self.assertIn("  USB-BUS1-PORT2-IF0", err)
        status, out, err = self.run_program(["--device", "usb-bus1-port2-if0"],
                                            runner_options=["--devices", "2"])
        self.assertEqual(status, 0, out + err)
        self.assertTrue(self.memory_holds_the_set(2))
        self.assertFalse(self.memory_holds_the_set(1))
        self.assertNotIn("USB-BUS1-PORT1-IF0", out)

if __name__ == "__main__":
    PROGRAM, RUNNER, UPDATE_SET_TOOL = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[4:]])
