#!/usr/bin/env python3
"""Tavik Smart Update end to end: the built program, started in a folder of
update files under tavik-virtual-device on its own Xvfb screen, driven with
xdotool and read back from screenshots, message boxes, its log, the virtual
device's request log and its saved memory.

  end_to_end_test.py PROGRAM RUNNER UPDATE-SET-TOOL SKIN-FOLDER [TEST-NAME...]"""
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo"))
from app_session import ERASE_BAR, WRITE_BAR, AppSession, Xvfb, wait_for  # noqa: E402

PROGRAM = RUNNER = UPDATE_SET_TOOL = SKIN = None

# The small update set of the update-set tool at this factor: some 15 s for
# the three files, slow enough for screenshots to see each phase.
SPEED_FACTOR = "0.25"
# Runs whose course on the screen is not looked at go faster.
FAST_SPEED_FACTOR = "4"
STOPPED_RUN_BOX = ("The update was stopped: it failed three times in a row without getting further, "
                   "the last time in the {step} of {file}.")
STOP_QUESTION = "The update is still running. Stop it and close the program?"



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
              speed_factor=SPEED_FACTOR):
        """The program, started in CWD (the test's folder by default) with ARGUMENTS."""
        program = program or PROGRAM
        command = [program, *arguments]
        if with_device:
            memory = os.path.join(self.folder, "memory")
            os.makedirs(memory, exist_ok=True)
            command = [RUNNER, "--speed-factor", speed_factor, "--save-raw", memory,
                       "--request-log", os.path.join(self.folder, "requests.txt"), *runner_options,
                       "--", *command]
        # The program's log goes to the test's folder, not the user's.
        self.session = AppSession(command, cwd or self.folder, self.screen.display, SKIN,
                                  environment={"XDG_STATE_HOME": os.path.join(self.folder, "state")})
        return self.session

    def log(self):
        path = os.path.join(self.folder, "state", "tavik-smart-update", "tavik-smart-update.log")
        with open(path, encoding="utf-8") as log:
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

    def exit_and_check_memory(self, files=None):
        self.session.click(AppSession.EXIT)
        self.assert_ends(30, "Exit did not close the window")
        self.check_memory(files)

    def check_memory(self, files=None):
        """The virtual device's saved memory holds every update file."""
        verify = self.verify_memory(files)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)

    def press_update_and_expect_box(self, text):
        self.session.click(AppSession.UPDATE)
        box = self.session.message_box(15)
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

    # Unplugged during the first write: rows back to 0, Update disabled; after
    # the replug a new run succeeds.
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

    # With no files the box says so, captioned with the executable's name:
    # a copy under another name shows that name.
    def test_no_files_and_caption_follows_the_executable_name(self):
        renamed = os.path.join(self.folder, "radar-updater")
        shutil.copy(PROGRAM, renamed)
        shutil.copytree(SKIN, os.path.join(self.folder, "skin"))
        self.start(program=renamed)
        self.assertTrue(self.wait_update_enabled())
        caption = self.press_update_and_expect_box("Select the file to update...")
        self.assertEqual(caption, "radar-updater")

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
    # tried three times, then ends with a box that says which file and step,
    # and the log holds each failure with its cause. No sector is erased more
    # than three times, and Update works again.
    def run_that_keeps_failing(self, fault, step, cause):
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
        self.assertEqual(failures[-1][0], step)
        self.assertEqual(log.count("the run starts again from its first file"), 2, log)
        self.assertIn(f"update run stopped: 3 failures in a row without getting further, the last in the {step} "
                      "of ZORVELANT_K7_DB_0412.dfu", log)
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
    # unplugged, fails the two loads after it.
    def test_device_stays_busy(self):
        self.run_that_keeps_failing(["--busy-forever-after", "0"], "loading",
                                    r"the device stayed busy|no progress for 10 s at 0 %")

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
    # not a file error. The moment is found by a first, undisturbed run: in
    # its request log, each mapping of the device begins by reading the
    # configuration descriptor's first 9 bytes; the runner's own enumeration
    # does so once, then each file's check and its launch. The pull comes
    # amid the voice file's two mappings, which leaves room for the couple of
    # requests the runner answers without logging them.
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
        self.assertGreaterEqual(len(mappings), 5, "the undisturbed run's requests are not as expected")
        pull_after = mappings[3] + 6

        session = self.start(["--unplug-after", str(pull_after), "--replug-after", "1500"], speed_factor="0")
        self.assertTrue(self.wait_update_enabled())
        session.click(AppSession.UPDATE)
        self.assertTrue(self.wait_update_enabled(False, 10), "the device was not lost")
        self.assertIsNone(session.message_box(1), "a box came up for a device lost during a load")
        self.assertRegex(self.log(), r"update run ended: the device was lost while ZORVELANT_K7_VOICE_0301\.dfu "
                                     r"was being loaded")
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
        # have gone on to the next file.
        self.assertRegex(log, r"update stopped during the (loading|erase|write) of ZORVELANT_K7_\w+\.dfu"
                              r"( at \d+ %)?: the device stays in update mode")
        self.assertNotIn("update run ended", log)
        self.assertNotEqual(self.verify_memory().returncode, 0, "the whole set was written although stopped")


if __name__ == "__main__":
    PROGRAM, RUNNER, UPDATE_SET_TOOL, SKIN = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[5:]])
