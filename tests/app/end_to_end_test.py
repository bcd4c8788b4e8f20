#!/usr/bin/env python3
"""Tavik Smart Update end to end: the built program, started in a folder of
update files under tavik-virtual-device on its own Xvfb screen, driven with
xdotool and read back from screenshots, message boxes, its log, the virtual
device's request log and its saved memory.

  end_to_end_test.py PROGRAM RUNNER UPDATE-SET-TOOL SKIN-FOLDER [TEST-NAME...]"""
import collections
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, os.path.join(TOOLS, "demo"))
from app_session import ERASE_BAR, WRITE_BAR, AppSession, Xvfb, wait_for  # noqa: E402

PROGRAM = RUNNER = UPDATE_SET_TOOL = SKIN = None

# The small update set of the update-set tool at this factor: some 15 s for
# the three files, slow enough for screenshots to see each phase.
SPEED_FACTOR = "0.25"
# Runs whose course on the screen is not looked at go faster.
FAST_SPEED_FACTOR = "4"
STOPPED_RUN_BOX = ("The update was stopped: it failed three times in a row without getting further "
                   "than the {step} of {file}.")
STOP_QUESTION = "The update is still running. Stop it and close the program?"
LOST_DEVICE_BOX = ("The device was lost during {where}, and now holds a partial update. Once it is "
                   "back, press Update to finish what is not yet in place.")

DFU_IDLE = 2
HOSTILE_FILES = os.path.join(TOOLS, "dfuse_bench", "hostile_dfuse_files.py")
# The program under a 1 GiB address-space cap; not in the sanitizers' builds,
# whose shadow memory alone reserves far more.
MEMORY_CAP = [] if os.environ.get("SANITIZED_BUILD") else ["prlimit", "--as=1073741824", "--"]



class EndToEnd(unittest.TestCase):
    screen = None

    @classmethod
    def setUpClass(cls):
        cls.screen = Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.screen.close()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tavik-e2e-")
        self.session = None

    def tearDown(self):
        if self.session:
            self.session.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def make_set(self, folder=None):
        """The small update set in FOLDER (the test's folder by default)."""
        folder = folder or self.folder
        os.makedirs(folder, exist_ok=True)
        subprocess.run([UPDATE_SET_TOOL, "make-set", folder, "small"], check=True,
                       stdout=subprocess.DEVNULL)
        for name in os.listdir(folder):
            if name.endswith(".bin"):
                os.remove(os.path.join(folder, name))
        return folder

    # Runner options for a device that holds other contents in every byte, as
    # after an older update: each sector has to be erased, so each erase
    # lasts long enough to be seen. Both memories, 1 MiB and 16 MiB.
    def older_contents(self):
        memory = os.path.join(self.folder, "older.mem")
        with open(memory, "wb") as older:
            older.write(bytes(17 * 1024 * 1024))
        return ["--memory", memory]

    def files(self, folder=None):
        """The update files, without the pipes that some tests put beside them."""
        folder = folder or self.folder
        paths = (os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".dfu"))
        return sorted(p for p in paths if os.path.isfile(p))

    def start(self, runner_options=(), program=None, with_device=True, arguments=(), cwd=None,
              speed_factor=SPEED_FACTOR, wrapper=(), language="en"):
        """The program, started in CWD (the test's folder by default) with
        ARGUMENTS, in a session of LANGUAGE; under the runner, through
        WRAPPER if given."""
        program = program or PROGRAM
        command = [*wrapper, program, *arguments]
        if with_device:
            memory = os.path.join(self.folder, "memory")
            os.makedirs(memory, exist_ok=True)
            command = [RUNNER, "--speed-factor", speed_factor, "--save-raw", memory,
                       "--request-log", os.path.join(self.folder, "requests.txt"), *runner_options,
                       "--", *command]
        self.session = AppSession(command, cwd or self.folder, self.screen.display, SKIN,
                                  environment=self.environment(language))
        return self.session

    def environment(self, language="en"):
        """The program's log goes to the test's folder, not the user's; so do
        its device locks, apart from those of tests running beside it. The
        session is English unless a test says otherwise: the tests read the
        boxes' English words and answer them with their English mnemonics. No
        bus of the user's session: the runs reach neither the user's desktop
        nor the machine's logind."""
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        no_bus = "unix:path=" + os.path.join(self.folder, "no-bus")
        return {"XDG_STATE_HOME": os.path.join(self.folder, "state"), "XDG_RUNTIME_DIR": runtime,
                "LANGUAGE": language, "LANG": "C.UTF-8", "DBUS_SESSION_BUS_ADDRESS": no_bus,
                "DBUS_SYSTEM_BUS_ADDRESS": no_bus}

    def make_file(self, name, *targets):
        """A DfuSe file NAME in the test's folder with one target per
        ALT:ADDRESS:SIZE:SEED."""
        path = os.path.join(self.folder, name)
        subprocess.run([UPDATE_SET_TOOL, "make-file", path, *targets], check=True)
        return path

    def memory_traffic(self):
        """The erases and writes the device took, from its request log."""
        with open(os.path.join(self.folder, "requests.txt")) as requests:
            return [line for line in requests if re.search(r"  (erase|write) 0x", line)]

    def log_path(self):
        return os.path.join(self.folder, "state", "tavik-smart-update", "tavik-smart-update.log")

    def log(self):
        with open(self.log_path(), encoding="utf-8") as log:
            return log.read()

    def erases_per_address(self):
        """How often the device took an erase of each address, as the words
        at the end of its request log's lines tell: "erase 0x90010000"."""
        counts = collections.Counter()
        with open(os.path.join(self.folder, "requests.txt")) as requests:
            for line in requests:
                found = re.search(r"  erase 0x([0-9A-F]{8})$", line)
                if found:
                    counts[int(found.group(1), 16)] += 1
        return counts

    def verify_memory(self, files=None):
        """Whether the saved memory holds FILES (the test folder's by default)."""
        return subprocess.run([UPDATE_SET_TOOL, "verify", os.path.join(self.folder, "memory"),
                               *(files or self.files())], capture_output=True, text=True)

    def wait_update_enabled(self, enabled=True, timeout=15):
        session = self.session
        return wait_for(lambda: session.update_enabled(session.screenshot()) == enabled, timeout)

    def wait_rows(self, predicate, timeout, step=0.2):
        session = self.session
        return wait_for(lambda: predicate(session.rows(session.screenshot())), timeout, step)

    def assert_ends(self, timeout, message):
        """The program ends within TIMEOUT seconds, and with status 0: a crash
        on the way out, or a sanitizer's report in those builds, fails."""
        status = self.session.wait(timeout)
        self.assertIsNotNone(status, message)
        self.assertEqual(status, 0, f"the program ended with status {status}: {self.session.output()}")

    def wait_runs_over(self, timeout=30):
        """Every run the log has seen start has ended: full rows may still be
        reading back their last blocks, and only once a run is over does
        Exit close at once."""
        def over():
            log = self.log()
            return log.count("update run started") <= (log.count("update run ended") +
                                                       log.count("update run stopped"))
        self.assertTrue(wait_for(over, timeout, 0.2), "the run did not end")

    def exit_and_check_memory(self, files=None):
        self.wait_runs_over()
        self.session.click(AppSession.EXIT)
        self.assert_ends(30, "Exit did not close the window")
        self.check_memory(files)

    def check_memory(self, files=None):
        """The virtual device's saved memory holds every update file."""
        verify = self.verify_memory(files)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)

    def press_update_and_expect_box(self, text, timeout=15):
        self.session.click(AppSession.UPDATE)
        box = self.session.message_box(timeout)
        self.assertIsNotNone(box, f"no message box for {text!r}")
        caption, window, shown = box
        self.assertEqual(shown.strip(), text)
        self.session.close_box(window)
        return caption

    # The found files, the model and a whole run with both phases seen.
    def test_run_of_three_files(self):
        self.make_set()
        session = self.start(self.older_contents())
        # The rows are drawn before the file scan has filled them.
        self.assertTrue(self.wait_files_shown(), "the found files, their revisions or the model are not shown")
        self.assertTrue(self.wait_update_enabled(), "Update stays disabled with the device present")

        session.click(AppSession.UPDATE)
        seen = []

        def record():
            shot = session.screenshot()
            rows = session.rows(shot)
            state = tuple((r["bar"], round(r["reach"], 1)) for r in rows)
            if not seen or seen[-1][0] != state:
                seen.append((state, shot))
            return all(r["bar"] == WRITE_BAR and r["reach"] > 0.97 for r in rows)

        self.assertTrue(wait_for(record, 120, 0.1), f"the run did not end: {[s for s, _ in seen]}")
        for row in range(3):
            phases = [state[row][0] for state, _ in seen if state[row][0]]
            self.assertIn(ERASE_BAR, phases, f"row {row}: no red erase bar seen")
            self.assertEqual(phases[-1], WRITE_BAR)
            first_write = phases.index(WRITE_BAR)
            self.assertLess(phases.index(ERASE_BAR), first_write, f"row {row}: written before erased")
        seen[len(seen) // 2][1].save_png(os.path.join(os.environ.get("E2E_SHOTS", self.folder), "during-run.png"))
        self.assertTrue(self.wait_update_enabled())
        self.exit_and_check_memory()

    # Unplugged during the first write for longer than the run waits: rows
    # back to 0, Update disabled, and a box that says what the device now
    # holds; after the replug a new run succeeds.
    def test_unplug_during_write_and_new_run(self):
        self.make_set()
        # Into the blank device the database's write takes requests 96 to 246,
        # three to a 2 KiB block, after the reading that smart update does
        # first. Leaving after 210, some 38 blocks in (about a second at this
        # speed, whatever the machine), the device leaves the write bar on
        # screen long enough for the screenshots to see it.
        session = self.start(["--unplug-after", "210", "--replug-after", "4000"])
        self.assertTrue(self.wait_update_enabled())
        session.click(AppSession.UPDATE)
        bars = []

        def lost():
            shot = session.screenshot()
            bars.append(session.rows(shot)[0]["bar"])
            return not session.update_enabled(shot)

        self.assertTrue(wait_for(lost, 30, 0.1), "Update stays enabled without the device")
        self.assertIn(WRITE_BAR, bars, f"the device was not lost during the write: {bars}")
        self.assertTrue(self.wait_rows(lambda rows: all(r["bar"] is None for r in rows), 2),
                        f"rows not reset: {session.rows(session.screenshot())}")
        box = session.message_box(10)
        self.assertIsNotNone(box, "no box for a run the device left")
        self.assertTrue(box[2].strip().startswith("The device was lost during the write of "
                                                  "ZORVELANT_K7_DB_0412.dfu at "), box[2])
        session.close_box(box[1])
        self.assertTrue(self.wait_update_enabled(True, 30), "Update not enabled after the replug")
        session.click(AppSession.UPDATE)
        self.assertTrue(self.wait_rows(lambda rows: all(r["bar"] == WRITE_BAR and r["reach"] > 0.97 for r in rows),
                                       120, 0.5), "the second run did not end")
        self.exit_and_check_memory()

    def test_corrupt_file(self):
        self.make_set()
        with open(os.path.join(self.folder, "ZORVELANT_K7_DB_0412.dfu"), "r+b") as dfu:
            dfu.seek(20)
            dfu.write(b"\xff" * 64)
        self.start()
        self.assertTrue(self.wait_update_enabled())
        self.press_update_and_expect_box("DFU File Loading Error!!")
        # The box's detail and the log say which file and what is wrong where.
        self.assertRegex(self.log(), r"update run ended: ZORVELANT_K7_DB_0412\.dfu cannot be used: .*byte \d+")

    def test_file_without_image_for_its_alternate_setting(self):
        self.make_set()
        for name in os.listdir(self.folder):
            if "_DB_" in name or "_VOICE_" in name:
                os.remove(os.path.join(self.folder, name))
        # The firmware's file (alternate setting 0) in the database slot (1).
        os.rename(os.path.join(self.folder, "ZORVELANT_K7_FW_0207.dfu"),
                  os.path.join(self.folder, "ZORVELANT_K7_DB_0207.dfu"))
        self.start()
        self.assertTrue(self.wait_update_enabled())
        self.press_update_and_expect_box("DFU File is not match!! Please, Check file type")

    # Without a device Update stays disabled. With no voice file, its row
    # keeps the empty-slot icon and no revision.
    def test_no_device(self):
        self.make_set()
        os.remove(os.path.join(self.folder, "ZORVELANT_K7_VOICE_0301.dfu"))
        session = self.start(with_device=False)
        time.sleep(1.5)
        shot = session.screenshot()
        rows = session.rows(shot)
        self.assertEqual(rows[0]["icon"], rows[2]["icon"])
        self.assertNotEqual(rows[0]["icon"], rows[1]["icon"])
        self.assertEqual([session.has_revision(shot, row) for row in range(3)], [True, False, True])
        self.assertFalse(session.update_enabled(session.screenshot()))
        # A disabled button sends no command, so a click shows no box either.
        session.click(AppSession.UPDATE)
        self.assertIsNone(session.message_box(1.5))
        self.assertIsNone(session.process.poll())

    # With no files the box says so, captioned with the program's name also
    # for a copy under another name, which the log names.
    def test_no_files_and_the_box_is_captioned_with_the_programs_name(self):
        renamed = os.path.join(self.folder, "radar-updater")
        shutil.copy(PROGRAM, renamed)
        shutil.copytree(SKIN, os.path.join(self.folder, "skin"))
        self.start(program=renamed)
        self.assertTrue(self.wait_update_enabled())
        caption = self.press_update_and_expect_box("Select the file to update...")
        self.assertEqual(caption, "Tavik Smart Update")
        self.assertIn("radar-updater 1.", self.log())

    def wait_files_shown(self):
        """Every row shows the found-file icon and a revision, and the label a model."""
        session = self.session

        def shown():
            shot = session.screenshot()
            rows = session.rows(shot)
            return (len(rows) == 3 and len({r["icon"] for r in rows}) == 1
                    and all(session.has_revision(shot, row) for row in range(3))
                    and session.has_text(shot, AppSession.MODEL_LABEL))
        return wait_for(shown, 10)

    def run_to_the_end(self):
        self.assertTrue(self.wait_update_enabled(), "Update stays disabled with the device present")
        self.session.click(AppSession.UPDATE)
        self.assertTrue(self.wait_rows(lambda rows: all(r["bar"] == WRITE_BAR and r["reach"] > 0.97 for r in rows),
                                       120, 0.5), "the run did not end")

    # Started from elsewhere with one of the files as its argument, as a file
    # manager starts it: that file's folder is searched and flashed.
    def test_file_argument_names_the_folder(self):
        updates = self.make_set(os.path.join(self.folder, "update files"))
        elsewhere = os.path.join(self.folder, "elsewhere")
        os.makedirs(elsewhere)
        self.start(arguments=[self.files(updates)[0]], cwd=elsewhere, speed_factor=FAST_SPEED_FACTOR)
        self.assertTrue(self.wait_files_shown(), "the files of the argument's folder are not shown")
        self.run_to_the_end()
        self.exit_and_check_memory(self.files(updates))

    # No file where it started: after the box, a folder chooser; the chosen
    # folder's files are shown and flashed.
    def test_folder_chosen_after_no_files(self):
        updates = self.make_set(os.path.join(self.folder, "chosen"))
        empty = os.path.join(self.folder, "empty")
        os.makedirs(empty)
        session = self.start(cwd=empty, speed_factor=FAST_SPEED_FACTOR)
        self.assertTrue(self.wait_update_enabled())
        self.press_update_and_expect_box("Select the file to update...")
        chooser = session.find_window("Select the folder of the update files", 10)
        session.type_into(chooser, updates)
        session.key_into(chooser, "Return")
        self.assertTrue(session.window_gone(chooser, 10), "the chooser stays open")
        self.assertTrue(self.wait_files_shown(), "the chosen folder's files are not shown")
        self.run_to_the_end()
        self.exit_and_check_memory(self.files(updates))

    # Cancel leaves the window as it was: still no file, and Update asks again.
    def test_folder_choice_cancelled(self):
        session = self.start()
        self.assertTrue(self.wait_update_enabled())
        self.press_update_and_expect_box("Select the file to update...")
        chooser = session.find_window("Select the folder of the update files", 10)
        session.key_into(chooser, "Escape")
        self.assertTrue(session.window_gone(chooser, 10), "Escape left the chooser open")
        shot = session.screenshot()
        self.assertEqual([session.has_revision(shot, row) for row in range(3)], [False] * 3)
        self.assertFalse(session.has_text(shot, AppSession.MODEL_LABEL))
        self.press_update_and_expect_box("Select the file to update...")
    # In a Russian session the box, its buttons and the folder chooser are
    # Russian; the log stays English.
    def test_a_russian_session_gets_russian_boxes(self):
        session = self.start(language="ru")
        self.assertTrue(self.wait_update_enabled())
        self.press_update_and_expect_box("Выберите файл для обновления...")
        chooser = session.find_window("Выберите папку с файлами обновления", 10)
        session.key_into(chooser, "Escape")
        self.assertTrue(session.window_gone(chooser, 10), "Escape left the chooser open")
        self.assertIn("Update pressed. No update file was found in ", self.log())

    # A named pipe named like a database file is no update file: reading it
    # would wait for a writer. The firmware beside it is flashed, and Exit
    # ends the program.
    def test_pipe_named_like_an_update_file(self):
        self.make_set()
        for name in os.listdir(self.folder):
            if "_DB_" in name or "_VOICE_" in name:
                os.remove(os.path.join(self.folder, name))
        os.mkfifo(os.path.join(self.folder, "ZORVELANT_K7_DB_1.dfu"))
        session = self.start()
        self.assertTrue(self.wait_update_enabled())
        rows = session.rows(session.screenshot())
        self.assertEqual(rows[0]["icon"], rows[1]["icon"], "the pipe was taken for a database file")
        self.assertNotEqual(rows[0]["icon"], rows[2]["icon"])
        self.assertFalse(session.has_revision(session.screenshot(), 0))
        session.click(AppSession.UPDATE)
        self.assertTrue(self.wait_rows(lambda rows: rows[2]["bar"] == WRITE_BAR and rows[2]["reach"] > 0.97, 60),
                        f"the firmware was not written: {session.rows(session.screenshot())}")
        self.assertEqual([r["bar"] for r in session.rows(session.screenshot())[:2]], [None, None])
        self.wait_runs_over()
        session.click(AppSession.EXIT)
        self.assert_ends(10, "Exit did not end the program")
        self.check_memory()

    # A pipe put in a found file's place after the scan: Update fails at once
    # with the file's box instead of waiting for a writer, and Exit ends the
    # program.
    def test_pipe_put_in_a_files_place_after_the_scan(self):
        self.make_set()
        database = os.path.join(self.folder, "ZORVELANT_K7_DB_0412.dfu")
        session = self.start()
        self.assertTrue(self.wait_update_enabled())
        self.assertTrue(session.has_revision(session.screenshot(), 0))
        os.remove(database)
        os.mkfifo(database)
        self.press_update_and_expect_box("DFU File Loading Error!!")
        session.click(AppSession.EXIT)
        self.assert_ends(10, "Exit did not end the program")

    def test_keys_do_not_close_but_exit_does(self):
        session = self.start()
        for keys in (["Escape"], ["Return"], ["alt+F4"]):
            session.key(*keys)
            time.sleep(0.5)
            self.assertIsNone(session.process.poll(), f"{keys} closed the window")
        session.click(AppSession.EXIT)
        self.assert_ends(20, "Exit did not close the window")

    def test_caption_exit_box_closes(self):
        session = self.start()
        session.click_exit_box()
        self.assert_ends(20, "the caption's exit box did not close the window")

    # A device that fails every erase or write, or stays busy: the run is
    # tried three times, then ends with a box that says which file and step
    # it got furthest in (STEP; the last failure's is LAST_STEP), and the log
    # holds each failure with its cause. No sector is erased more than three
    # times, and Update works again.
    def run_that_keeps_failing(self, fault, step, cause, last_step=None):
        self.make_set()
        session = self.start([*self.older_contents(), *fault], speed_factor=FAST_SPEED_FACTOR)
        self.assertTrue(self.wait_update_enabled())
        session.click(AppSession.UPDATE)
        box = session.message_box(90)
        self.assertIsNotNone(box, "the run did not end with a box")
        caption, window, shown = box
        self.assertEqual(shown.strip(), STOPPED_RUN_BOX.format(step=step, file="ZORVELANT_K7_DB_0412.dfu"))
        session.close_box(window)
        self.assertTrue(self.wait_update_enabled(), "Update is not enabled after the run ended")
        self.assertTrue(self.wait_rows(lambda rows: all(r["bar"] is None for r in rows), 2),
                        f"rows not reset: {session.rows(session.screenshot())}")

        log = self.log()
        failures = re.findall(r"ZORVELANT_K7_DB_0412\.dfu: the (\w+) failed(?: at \d+ % after [\d.]+ s)?: (.+)", log)
        self.assertEqual(len(failures), 3, log)
        self.assertRegex(failures[0][1], cause)
        self.assertEqual(failures[0][0], step)
        last_step = last_step or step
        self.assertEqual(failures[-1][0], last_step)
        self.assertEqual(log.count("the run starts again from its first file"), 2, log)
        self.assertIn(f"update run stopped: 3 failures in a row without getting further than the {step} of "
                      f"ZORVELANT_K7_DB_0412.dfu, the last in the {last_step} of ZORVELANT_K7_DB_0412.dfu", log)
        erases = self.erases_per_address()
        self.assertTrue(erases, "no erase was asked for")
        self.assertLessEqual(max(erases.values()), 3, {hex(a): n for a, n in erases.items()})
        session.click(AppSession.EXIT)
        self.assertIsNotNone(session.wait(20), "Exit did not close the window")

    def test_every_erase_fails(self):
        self.run_that_keeps_failing(["--fail-erase", "0x90010000=errERASE"], "erase", "0x90010000")

    def test_every_write_fails(self):
        self.run_that_keeps_failing(["--fail-write", "0x90008000=errWRITE"], "write", "0x90008000")

    # The first erase never ends: our library gives up waiting (or else the
    # stall rule does after 10 s), and the device, busy until it is
    # unplugged, fails the two loads after it. The box names the erase, the
    # furthest the run got, not the loads.
    def test_device_stays_busy(self):
        self.run_that_keeps_failing(["--busy-forever-after", "0"], "erase",
                                    r"the device stayed busy|no progress for 10 s at 0 %", last_step="loading")

    # A database file of some 33 million empty elements (256 MiB that take
    # 8 KiB on disk), and one of 4 GiB: under a 1 GiB address-space cap each
    # is refused with its cause, the window stays, and Exit ends the program
    # well. (Reading the 33 million elements takes well under a second, but
    # half a minute in the sanitizers' unoptimised builds.)
    def test_hostile_database_files_are_refused(self):
        for shape, size, cause in (("empty-elements", "256M", "the file holds no data: its 33554394 elements "
                                                              "are all empty"),
                                   ("zeros", "4G", "the file is 4294967296 bytes long, more than the 512 MiB")):
            with self.subTest(shape):
                folder = os.path.join(self.folder, shape)
                os.makedirs(folder)
                subprocess.run([sys.executable, HOSTILE_FILES, shape, os.path.join(folder, "ZORVELANT_K7_DB_1.dfu"),
                                size], check=True, stdout=subprocess.DEVNULL)
                session = self.start(cwd=folder, wrapper=MEMORY_CAP)
                try:
                    self.assertTrue(self.wait_update_enabled(), "Update stays disabled with the device present")
                    self.press_update_and_expect_box("DFU File Loading Error!!", timeout=120)
                    self.assertIn(f"update run ended: ZORVELANT_K7_DB_1.dfu cannot be used: opening "
                                  f"ZORVELANT_K7_DB_1.dfu: {cause}", self.log())
                    session.click(AppSession.EXIT)
                    self.assert_ends(20, "Exit did not end the program")
                finally:
                    session.kill()

    # Without an access rule the device is listed but cannot be opened: a box
    # of its own that says how to fix it, not a file error.
    def test_device_without_access(self):
        self.make_set()
        session = self.start(["--no-access"])
        self.assertTrue(self.wait_update_enabled(), "a device without access is not seen")
        session.click(AppSession.UPDATE)
        box = session.message_box(15)
        self.assertIsNotNone(box, "no box for a device without access")
        self.assertEqual(box[2].strip(), "The device is connected, but this program is not allowed to open it.")
        session.close_box(box[1])
        log = self.log()
        self.assertRegex(log, r"update run ended: the device cannot be opened: .*refused")
        self.assertNotIn("cannot be used", log)
        self.assertTrue(self.wait_update_enabled())
        self.assertIsNone(session.message_box(0.5))

    # Another vendor's DFU device on the bus, listed before or after ours,
    # changes nothing: Update is enabled and the update succeeds.
    def run_beside_another_dfu_device(self, where):
        self.make_set()
        session = self.start(["--other-dfu-device", where], speed_factor=FAST_SPEED_FACTOR)
        self.assertTrue(self.wait_update_enabled(), f"Update stays disabled with another DFU device {where} ours")
        session.click(AppSession.UPDATE)
        self.assertTrue(wait_for(lambda: "update run ended: every file written" in self.log(), 60, 0.5),
                        "the run did not end well")
        self.assertIsNone(session.message_box(0.5))
        self.exit_and_check_memory()

    def test_another_dfu_device_before_ours(self):
        self.run_beside_another_dfu_device("before")

    def test_another_dfu_device_after_ours(self):
        self.run_beside_another_dfu_device("after")

    # The device pulled while the second file is being loaded: a lost device,
    # not a file error; once it is not back in time, the box says the device
    # holds a partial update. The moment is found by a first, undisturbed
    # run: in its request log, each mapping of the device begins by reading
    # the configuration descriptor's first 9 bytes; the runner's own
    # enumeration does so once, then the check of each of the three files,
    # then each file's launch. The pull comes amid the voice file's launch,
    # which leaves room for the couple of requests the runner answers without
    # logging them.
    def test_device_pulled_while_a_file_is_loaded(self):
        self.make_set()
        session = self.start(speed_factor="0")
        self.assertTrue(self.wait_update_enabled())
        session.click(AppSession.UPDATE)
        self.assertTrue(wait_for(lambda: "update run ended: every file written" in self.log(), 30, 0.2))
        session.click(AppSession.EXIT)
        self.assertIsNotNone(session.wait(20))
        self.session.kill()
        with open(os.path.join(self.folder, "requests.txt")) as requests:
            logged = [line for line in requests if re.search(r" (IN |OUT) [0-9a-f]{2} ", line)]
        mappings = [number for number, line in enumerate(logged, 1)
                    if re.search(r"IN  80 06 0200 0000 +9 ", line)]
        self.assertEqual(len(mappings), 7, "the undisturbed run's requests are not as expected")
        pull_after = mappings[5] + 3

        session = self.start(["--unplug-after", str(pull_after), "--replug-after", "3000"], speed_factor="0")
        self.assertTrue(self.wait_update_enabled())
        session.click(AppSession.UPDATE)
        self.assertTrue(self.wait_update_enabled(False, 10), "the device was not lost")
        box = session.message_box(10)
        self.assertIsNotNone(box, "no box for a device lost after the first file was written")
        self.assertEqual(box[2].strip(),
                         LOST_DEVICE_BOX.format(where="the loading of ZORVELANT_K7_VOICE_0301.dfu"))
        session.close_box(box[1])
        self.assertRegex(self.log(), r"update run ended: the device was lost during the loading of "
                                     r"ZORVELANT_K7_VOICE_0301\.dfu and did not come back; it holds a partial update")
        self.assertNotIn("cannot be used", self.log())
        self.assertTrue(self.wait_update_enabled(True, 15), "Update not enabled after the replug")
        session.click(AppSession.UPDATE)
        self.assertTrue(wait_for(lambda: self.log().count("update run ended: every file written") == 2, 30, 0.2),
                        "the run after the replug did not end well")
        self.exit_and_check_memory()

    def start_run_and_wait_for_the_write(self):
        self.make_set()
        session = self.start(self.older_contents())
        self.assertTrue(self.wait_update_enabled())
        session.click(AppSession.UPDATE)
        self.assertTrue(self.wait_rows(lambda rows: rows[0]["bar"] == WRITE_BAR, 30, 0.05),
                        "the first file's write was not seen")
        return session

    def ask_to_close(self, close, answer):
        """Closes the window the given way while the update runs; the question
        comes, and the answer closes it."""
        session = self.session
        close()
        box = session.message_box(10)
        self.assertIsNotNone(box, "closing during the update did not ask")
        caption, window, shown = box
        self.assertEqual(shown.strip(), STOP_QUESTION)
        session.close_box(window, answer)
        self.assertTrue(session.window_gone(window, 5), f"{answer} did not answer the question")

    # Exit, the caption's exit box and the window manager's close request all
    # ask; Enter, Escape and No keep the update going to a good end. After
    # it, Exit closes at once.
    def test_closing_during_a_write_and_no_keeps_the_run_going(self):
        session = self.start_run_and_wait_for_the_write()
        self.ask_to_close(lambda: session.click(AppSession.EXIT), "Return")
        self.ask_to_close(session.click_exit_box, "Escape")
        self.ask_to_close(session.request_close, "alt+n")
        self.assertIsNone(session.process.poll(), "the program ended although the answer was No")
        self.assertTrue(self.wait_rows(lambda rows: all(r["bar"] == WRITE_BAR and r["reach"] > 0.97 for r in rows),
                                       60, 0.5), "the run did not end well")
        self.assertTrue(self.wait_update_enabled())
        self.assertIn("the user chose to let it go on", self.log())
        self.exit_and_check_memory()
        self.assertIsNone(session.message_box(0.5))

    def test_closing_during_a_write_and_yes_stops_it(self):
        session = self.start_run_and_wait_for_the_write()
        self.ask_to_close(session.request_close, "alt+y")
        self.assertIsNotNone(session.wait(20), "Yes did not close the window")
        log = self.log()
        self.assertIn("the user chose to stop it", log)
        # The question was asked during the write; by the answer the run may
        # have gone on to the check of what it wrote, or to the next file.
        self.assertRegex(log, r"update stopped during the (loading|erase|write|check) of ZORVELANT_K7_\w+\.dfu"
                              r"( at \d+ %)?: the device stays in update mode")
        self.assertNotIn("update run ended", log)
        self.assertNotEqual(self.verify_memory().returncode, 0, "the whole set was written although stopped")

    # An older revision of the database beside the newer one: the newer is
    # written, and the log names the older as passed over.
    def test_the_newest_revision_is_written(self):
        self.make_set()
        older = self.make_file("ZORVELANT_K7_DB_0411.dfu", "1:0x90000000:102400:9")
        self.start(speed_factor=FAST_SPEED_FACTOR)
        self.run_to_the_end()
        self.assertIn("passed over ZORVELANT_K7_DB_0411.dfu: an older revision than "
                      "ZORVELANT_K7_DB_0412.dfu, which is taken", self.log())
        self.exit_and_check_memory([f for f in self.files() if f != older])

    # The files of two models: Update asks which, and only that model's files
    # are written.
    def test_the_model_is_asked_for_when_the_folder_holds_two(self):
        self.make_set()
        other = self.make_file("ZORVELANT_K5_FW_0300.dfu", "0:0x08000000:40960:9")
        session = self.start(speed_factor=FAST_SPEED_FACTOR)
        self.assertTrue(self.wait_update_enabled())
        session.click(AppSession.UPDATE)
        choice = session.find_window("Tavik Smart Update", 10)
        self.assertIsNotNone(choice, "no choice of the model")
        session.type_into(choice, "K7")
        session.key_into(choice, "Return")
        self.assertTrue(session.window_gone(choice, 10), "the choice stays open")
        self.assertTrue(wait_for(lambda: "update run ended: every file written" in self.log(), 60, 0.5),
                        "the run did not end well")
        self.assertIn("model chosen: K7", self.log())
        self.exit_and_check_memory([f for f in self.files() if f != other])

    # A database split over two targets for its one memory: both are written.
    def test_every_target_for_one_memory_is_written(self):
        self.make_file("ZORVELANT_K7_DB_0412.dfu", "1:0x90000000:65536:1", "1:0x90030000:32768:5")
        session = self.start(speed_factor=FAST_SPEED_FACTOR)
        self.assertTrue(self.wait_update_enabled())
        session.click(AppSession.UPDATE)
        self.assertTrue(wait_for(lambda: "update run ended: every file written" in self.log(), 60, 0.5),
                        "the run did not end well")
        self.exit_and_check_memory()

    # A damaged firmware file, last in the set, is found before the database
    # and the voice prompts are touched: nothing is erased or written.
    def test_a_damaged_last_file_is_found_before_anything_is_erased(self):
        self.make_set()
        with open(os.path.join(self.folder, "ZORVELANT_K7_FW_0207.dfu"), "r+b") as dfu:
            dfu.seek(20)
            dfu.write(b"\xff" * 64)
        self.start(self.older_contents())
        self.assertTrue(self.wait_update_enabled())
        self.press_update_and_expect_box("DFU File Loading Error!!")
        self.assertEqual(self.memory_traffic(), [])
        self.assertRegex(self.log(), r"update run ended: ZORVELANT_K7_FW_0207\.dfu cannot be used: "
                                     r"opening .*ZORVELANT_K7_FW_0207\.dfu: at byte \d+")

    # A device that announces 2 KiB blocks but places them 4 KiB apart: the
    # check after the write reads each block from its own address and finds
    # the difference, so no run ends as if the file were written.
    def test_a_device_that_misplaces_blocks_is_caught(self):
        self.make_set()
        session = self.start(["--place-blocks-by", "4096"], speed_factor=FAST_SPEED_FACTOR)
        self.assertTrue(self.wait_update_enabled())
        session.click(AppSession.UPDATE)
        box = session.message_box(90)
        self.assertIsNotNone(box, "the run did not end with a box")
        self.assertEqual(box[2].strip(), STOPPED_RUN_BOX.format(step="write", file="ZORVELANT_K7_DB_0412.dfu"))
        session.close_box(box[1])
        log = self.log()
        self.assertRegex(log, r"ZORVELANT_K7_DB_0412\.dfu: the write failed at \d+ % after [\d.]+ s: "
                              r"0x90000800 reads back different from the file")
        self.assertNotIn("every file written", log)

    # A device that refuses to read its memory: every file is written, the
    # rows end full, and one box names the files that could not be checked;
    # with a weak byte the memory is then not what the files hold, which is
    # why the box is there.
    def run_on_a_device_that_refuses_reads(self, fault):
        self.make_set()
        session = self.start(["--refuse-uploads-after", "0", *fault], speed_factor=FAST_SPEED_FACTOR)
        self.assertTrue(self.wait_update_enabled())
        session.click(AppSession.UPDATE)
        box = session.message_box(60)
        self.assertIsNotNone(box, "no box for files written but not checked")
        self.assertEqual(box[2].strip(), "ZORVELANT_K7_DB_0412.dfu, ZORVELANT_K7_VOICE_0301.dfu and "
                                         "ZORVELANT_K7_FW_0207.dfu were written but could not be checked: the "
                                         "device refuses to read its memory back, so what it holds could not be "
                                         "compared with the files.")
        session.close_box(box[1])
        self.assertTrue(self.wait_rows(lambda rows: all(r["bar"] == WRITE_BAR and r["reach"] > 0.97 for r in rows),
                                       5), f"rows not full: {session.rows(session.screenshot())}")
        log = self.log()
        self.assertEqual(len(re.findall(r"write ended at 100 % after [\d.]+ s; 0 of \d+ bytes checked: "
                                        r"the device refuses to read its memory", log)), 3, log)
        self.assertRegex(log, r"update run ended: every file written in [\d.]+ s; not checked: ")
        session.click(AppSession.EXIT)
        self.assert_ends(30, "Exit did not close the window")

    def test_a_device_that_refuses_reads(self):
        self.run_on_a_device_that_refuses_reads([])
        self.check_memory()

    def test_a_device_that_refuses_reads_with_a_weak_byte(self):
        self.run_on_a_device_that_refuses_reads(["--weak-byte", "0x90000010"])
        self.assertNotEqual(self.verify_memory().returncode, 0, "the weak byte did not take")

    # A second copy of the program on the same device, in another session of
    # the same user (a screen of its own), presses Update while the first
    # updates it: its box says so, it touches nothing, and the first copy's
    # run ends well.
    def test_a_second_copy_leaves_the_device_of_the_first_alone(self):
        self.make_set()
        environment_file = os.path.join(self.folder, "environment")
        first = self.start(self.older_contents(),
                           wrapper=["sh", "-c", f'env -0 >"{environment_file}"; exec "$0" "$@"'])
        self.assertTrue(self.wait_update_enabled())
        first.click(AppSession.UPDATE)
        self.assertTrue(wait_for(lambda: "erase started" in self.log(), 20, 0.1), "the first run did not start")
        with open(environment_file, "rb") as saved:
            environment = dict(entry.decode().split("=", 1) for entry in saved.read().split(b"\0") if entry)
        environment["XDG_STATE_HOME"] = os.path.join(self.folder, "second-state")
        second_screen = Xvfb()
        self.addCleanup(second_screen.close)
        second = AppSession([PROGRAM], self.folder, second_screen.display, SKIN, environment=environment)
        self.addCleanup(second.kill)
        self.assertTrue(wait_for(lambda: second.update_enabled(second.screenshot()), 15),
                        "the second copy does not see the device")
        second.click(AppSession.UPDATE)
        box = second.message_box(15)
        self.assertIsNotNone(box, "no box in the second copy")
        self.assertEqual(box[2].strip(), "The device is being updated by another Tavik Smart Update window")
        second.close_box(box[1])
        second_log_path = os.path.join(self.folder, "second-state", "tavik-smart-update", "tavik-smart-update.log")
        with open(second_log_path, encoding="utf-8") as second_log:
            self.assertIn("update run ended before its first request", second_log.read())
        second.click(AppSession.EXIT)
        self.assertIsNotNone(second.wait(20), "Exit did not close the second copy")
        self.assertTrue(wait_for(lambda: "update run ended: every file written" in self.log(), 120, 0.5),
                        "the first copy's run did not end well")
        self.exit_and_check_memory()

    def start_later(self, *arguments, cwd=None):
        """A later start in the window's session, as a file manager or the
        menu starts the program: it ends once it has handed over; its status
        and output."""
        later = subprocess.run([PROGRAM, *arguments], cwd=cwd or self.folder, env=self.session.env,
                               capture_output=True, text=True, timeout=60)
        return later.returncode, later.stdout + later.stderr

    # A later start, with files opened at once, hands its folder to the window
    # and ends with status 0, opening no window of its own. The window shows
    # the folder's files, tells in a box of the file that is no update file,
    # and the log says who changed the folder.
    def test_a_later_start_hands_its_folder_to_the_window(self):
        updates = self.make_set(os.path.join(self.folder, "update files"))
        notes = os.path.join(updates, "notes.txt")
        with open(notes, "w") as text:
            text.write("not an update\n")
        empty = os.path.join(self.folder, "empty")
        os.makedirs(empty)
        session = self.start(cwd=empty, with_device=False)
        self.assertFalse(session.has_revision(session.screenshot(), 0))

        status, output = self.start_later(self.files(updates)[0], notes)
        self.assertEqual(status, 0, output)
        box = session.message_box(10)
        self.assertIsNotNone(box, "no box for the file that is no update file")
        caption, window, shown = box
        self.assertEqual((caption, shown.strip()), ("Tavik Smart Update",
                                                    "The file notes.txt cannot be used for an update."))
        self.assertEqual(session.other_windows(), [window], "a window besides the main window and its box")
        session.close_box(window)
        self.assertTrue(session.window_gone(window, 10), "the box stays open")
        self.assertTrue(self.wait_files_shown(), "the handed-over folder's files are not shown")
        log = self.log()
        self.assertIn(f"another start handed over the folder {updates}\n", log)
        self.assertIn(f"update files in {updates}: DB ZORVELANT_K7_DB_0412.dfu", log)
        self.assertIn("handed over to the window already open in this session", log)
        self.assertIsNone(session.process.poll())

    # During a run a folder handed over is not shown: a box says so, and the
    # run goes on to its end.
    def test_a_folder_handed_over_during_a_run_is_not_shown(self):
        self.make_set()
        other = self.make_set(os.path.join(self.folder, "other"))
        session = self.start(self.older_contents())
        self.assertTrue(self.wait_update_enabled())
        session.click(AppSession.UPDATE)
        self.assertTrue(wait_for(lambda: "erase started" in self.log(), 20, 0.1), "the run did not start")

        status, output = self.start_later(other)
        self.assertEqual(status, 0, output)
        box = session.message_box(10)
        self.assertIsNotNone(box, "no box for the folder handed over during the run")
        self.assertEqual(box[2].strip(), "The folder does not change during an update.")
        session.close_box(box[1])
        self.assertTrue(wait_for(lambda: "update run ended: every file written" in self.log(), 120, 0.5),
                        "the run did not end well")
        self.assertIn("the folder stays as it is: an update is under way", self.log())
        self.assertNotIn(f"update files in {other}", self.log())
        self.exit_and_check_memory()

    # A copy killed outright leaves its socket behind: the next start becomes
    # the window all the same, and a start after it hands over to it.
    def test_a_socket_left_by_a_killed_copy_is_taken_over(self):
        updates = self.make_set(os.path.join(self.folder, "update files"))
        killed = self.start(with_device=False)
        killed.process.kill()
        killed.wait(10)
        killed.kill()
        sockets = glob.glob(os.path.join(self.folder, "runtime", "tavik-smart-update", "window-*.socket"))
        self.assertEqual(len(sockets), 1, "the killed copy left no socket behind")

        session = self.start(with_device=False)
        self.assertNotIn("no other start can hand its folder over", self.log())
        status, output = self.start_later(updates)
        self.assertEqual(status, 0, output)
        self.assertTrue(self.wait_files_shown(), "the folder handed over is not shown")
        session.click(AppSession.EXIT)
        self.assert_ends(20, "Exit did not close the window")

    # The command-line face runs on its own beside the window: it neither
    # hands over to it nor is turned away.
    def test_the_command_line_face_runs_beside_the_window(self):
        self.make_set()
        session = self.start(with_device=False)
        status, output = self.start_later("--cli", "--wait", "0", self.folder)
        self.assertEqual(status, 3, output)
        self.assertIn("no device in DFU mode (0483:DF11) appeared within 0 s", output)
        self.assertNotIn("another start handed over", self.log())
        self.assertIsNone(session.process.poll())

    # Opened from a file manager with a file of another kind (a DFU 1.1
    # keyboard firmware), an update file beside it and a file elsewhere: a box
    # says why the first cannot be used, the folder's update files are shown,
    # and the file elsewhere is left out, as the log says.
    def test_a_file_of_another_kind_opened_gets_a_box_and_its_folder_is_shown(self):
        self.make_set()
        keyboard = os.path.join(self.folder, "keyboard.dfu")
        with open(keyboard, "wb") as firmware:
            firmware.write(bytes(64) + b"\x00\x01\x83\x04\xff\xff\x00\x01UFD\x10\x00\x00\x00\x00")
        elsewhere = os.path.join(self.folder, "elsewhere")
        os.makedirs(elsewhere)
        stray = os.path.join(elsewhere, "ZORVELANT_K9_DB_0500.dfu")
        shutil.copy(os.path.join(self.folder, "ZORVELANT_K7_DB_0412.dfu"), stray)
        session = self.start(arguments=[keyboard, os.path.join(self.folder, "ZORVELANT_K7_DB_0412.dfu"), stray],
                             cwd=elsewhere, with_device=False)
        box = session.message_box(10)
        self.assertIsNotNone(box, "no box for the file of another kind")
        self.assertEqual(box[2].strip(), "The file keyboard.dfu cannot be used for an update.")
        session.close_box(box[1])
        self.assertTrue(session.window_gone(box[1], 10), "the box stays open")
        self.assertIsNone(session.message_box(1), "a box for the update file")
        self.assertTrue(self.wait_files_shown(), "the folder's update files are not shown")
        log = self.log()
        self.assertIn(f"opened {keyboard}: the name fits none of the masks", log)
        self.assertIn(f"left out {stray}: not in the update folder", log)

    # Pulled for good during a write: the rows fall back to 0 and a box says
    # which file and step, and that the device holds a partial update.
    def test_the_device_pulled_for_good_during_a_write(self):
        self.make_set()
        session = self.start(["--unplug-after", "210"])
        self.assertTrue(self.wait_update_enabled())
        session.click(AppSession.UPDATE)
        self.assertTrue(self.wait_update_enabled(False, 30), "the device was not lost")
        box = session.message_box(10)
        self.assertIsNotNone(box, "no box for a device pulled for good")
        self.assertRegex(box[2].strip(), "^" + re.escape(LOST_DEVICE_BOX).replace(
            re.escape("{where}"), r"the write of ZORVELANT_K7_DB_0412\.dfu at \d+ %") + "$")
        session.close_box(box[1])
        self.assertTrue(self.wait_rows(lambda rows: all(r["bar"] is None for r in rows), 2),
                        f"rows not reset: {session.rows(session.screenshot())}")
        self.assertRegex(self.log(), r"update run ended: the device was lost during the write of "
                                     r"ZORVELANT_K7_DB_0412\.dfu at \d+ % and did not come back; it holds a "
                                     r"partial update")
        session.click(AppSession.EXIT)
        self.assert_ends(20, "Exit did not close the window")

    # SIGTERM, SIGINT and SIGHUP during a write: the operation is stopped as
    # Yes to the close question stops it, the device is brought back to
    # dfuIDLE, the log names the signal and the step, and the program ends
    # with 128 plus the signal's number.
    def test_a_signal_during_a_write_stops_the_run(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(number.name):
                logged_before = len(self.log()) if os.path.exists(self.log_path()) else 0
                session = self.start_run_and_wait_for_the_write()
                try:
                    os.kill(session.program_pid(), number)
                    self.assertEqual(session.wait(20), 128 + number, session.output())
                finally:
                    session.kill()
                log = self.log()[logged_before:]
                # The write's end reads back what it wrote: the check.
                self.assertRegex(log, rf"{number.name} received during the (erase|write|check) of "
                                      r"ZORVELANT_K7_\w+\.dfu at \d+ %: the update is stopped and the program closes\n")
                self.assertRegex(log, r"update stopped during the (erase|write|check) of ZORVELANT_K7_\w+\.dfu "
                                      r"at \d+ %: the device stays in update mode")
                self.assertIn("tavik-smart-update closed", log)
                self.assertNotIn("update run ended", log)
                self.assertNotIn("the user chose", log)
                self.assertEqual(self.last_device_state(), DFU_IDLE)
                self.assertNotEqual(self.verify_memory().returncode, 0, "the whole set was written although stopped")

    # Outside a run a signal closes the program as Exit does, with its status.
    def test_a_signal_outside_a_run_closes_the_program(self):
        self.make_set()
        session = self.start()
        self.assertTrue(self.wait_update_enabled())
        os.kill(session.program_pid(), signal.SIGTERM)
        self.assertEqual(session.wait(20), 128 + signal.SIGTERM, session.output())
        log = self.log()
        self.assertIn("SIGTERM received: the program closes", log)
        self.assertIn("tavik-smart-update closed", log)

    def last_device_state(self):
        """The state the device gave in its last answer to GETSTATUS, as its
        request log shows the answer's bytes."""
        with open(os.path.join(self.folder, "requests.txt")) as requests:
            answers = [line for line in requests if re.search(r" IN  a1 03 0000 ", line)]
        self.assertTrue(answers, "the device was never asked for its status")
        found = re.search(r"\[((?:[0-9a-f]{2} ?){6})\]$", answers[-1].rstrip())
        self.assertIsNotNone(found, answers[-1])
        return int(found.group(1).split()[4], 16)


if __name__ == "__main__":
    PROGRAM, RUNNER, UPDATE_SET_TOOL, SKIN = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[5:]])
