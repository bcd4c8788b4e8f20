#!/usr/bin/python3
"""Tavik Smart Update on a desktop of its own: the built program under
tavik-virtual-device on an Xvfb screen managed by openbox, with private
session and system buses on which python3-dbusmock's fakes stand in for
logind, the notification service and the desktop portal, and with AT-SPI
(the accessibility bus and its registry) read by a real client, pyatspi.

Debian's own interpreter runs it: the modules come from Debian's packages.

  desktop_session_test.py PROGRAM RUNNER UPDATE-SET-TOOL SKIN-FOLDER [TEST-NAME...]"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import dbus
import dbus.mainloop.glib
import dbusmock
from gi.repository import GLib

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, os.path.join(TOOLS, "demo"))
from app_session import AppSession, Xvfb, end_with_parent  # noqa: E402

PROGRAM = RUNNER = UPDATE_SET_TOOL = SKIN = None

WAITING_FOR_THE_DEVICE = "Waiting for the device in update mode"
LAUNCHER_ENTRY = "application://tavik-smart-update.desktop"
PORTAL_REQUEST = "/org/freedesktop/portal/desktop/request/1_1/tavik"
LOGIND = ("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager")
ROW_TITLES = ("Camera database", "Voice prompts", "Firmware")
# A tenth of a bar at a time, 0 % to 100 %: at most eleven value changes per
# phase of a row.
MOST_VALUE_CHANGES_PER_PHASE = 11


def spin(seconds, until=lambda: False, step=0.01):
    """Runs this process's GLib loop, which delivers the events and signals it
    listens to, for SECONDS or until UNTIL holds; whether it held."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while context.iteration(False):
            pass
        if until():
            return True
        time.sleep(step)
    return until()


class DesktopSession(dbusmock.DBusTestCase):
    @classmethod
    def setUpClass(cls):
        dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
        cls.start_session_bus()
        cls.start_system_bus()
        cls.screen = Xvfb()
        cls.window_manager = cls.spawn_quietly(["openbox", "--sm-disable"])
        # Another program's window, for the program's window to lose the focus to.
        cls.other_program = cls.spawn_quietly(["xlogo"])

    @classmethod
    def tearDownClass(cls):
        for process in (cls.other_program, cls.window_manager):
            process.terminate()
            process.wait()
        cls.screen.close()
        super().tearDownClass()

    @classmethod
    def spawn_quietly(cls, command):
        return subprocess.Popen(command, env={**os.environ, "DISPLAY": cls.screen.display},
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                preexec_fn=end_with_parent)

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tavik-desktop-")
        subprocess.run([UPDATE_SET_TOOL, "make-set", self.folder, "small"], check=True,
                       stdout=subprocess.DEVNULL)
        for name in os.listdir(self.folder):
            if name.endswith(".bin"):
                os.remove(os.path.join(self.folder, name))
        self.session = None
        self.services = []

    def tearDown(self):
        if self.session:
            self.session.kill()
        for service in reversed(self.services):
            service.terminate()
            service.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, runner_options=(), speed_factor="4", environment=None):
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        command = [RUNNER, "--speed-factor", speed_factor, *runner_options, "--", PROGRAM]
        self.session = AppSession(command, self.folder, self.screen.display, SKIN,
                                  environment={"XDG_STATE_HOME": os.path.join(self.folder, "state"),
                                               "XDG_RUNTIME_DIR": runtime, **(environment or {})})
        return self.session

    # Runner options for a device that holds other contents in every byte:
    # each sector has to be erased, so that each erase lasts.
    def older_contents(self):
        memory = os.path.join(self.folder, "older.mem")
        with open(memory, "wb") as older:
            older.write(bytes(17 * 1024 * 1024))
        return ["--memory", memory]

    def fake(self, template, system_bus):
        process, mock = self.spawn_server_template(template, {}, stdout=subprocess.DEVNULL,
                                                   system_bus=system_bus)
        self.services.append(process)
        return mock

    def fake_portal(self):
        """The desktop portal's Inhibit, whose handle is a request object with
        Close; both record their calls."""
        process = self.spawn_server("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                    "org.freedesktop.portal.Inhibit", stdout=subprocess.DEVNULL)
        self.services.append(process)
        portal = self.get_dbus().get_object("org.freedesktop.portal.Desktop",
                                            "/org/freedesktop/portal/desktop")
        portal.AddMethod("", "Inhibit", "sua{sv}", "o", f"ret = '{PORTAL_REQUEST}'",
                         dbus_interface=dbusmock.MOCK_IFACE)
        portal.AddObject(PORTAL_REQUEST, "org.freedesktop.portal.Request", {},
                         [("Close", "", "", "")], dbus_interface=dbusmock.MOCK_IFACE)
        request = self.get_dbus().get_object("org.freedesktop.portal.Desktop", PORTAL_REQUEST)
        return portal, request

    def log(self):
        path = os.path.join(self.folder, "state", "tavik-smart-update", "tavik-smart-update.log")
        with open(path, encoding="utf-8") as log:
            return log.read()

    def wait_log(self, piece, timeout, count=1):
        return spin(timeout, lambda: self.log().count(piece) >= count, 0.1)

    def activate(self, window):
        self.session.xdotool("windowactivate", "--sync", window)

    def net_wm_state(self):
        return subprocess.run(["xprop", "-id", self.session.window, "_NET_WM_STATE"],
                              env=self.session.env, capture_output=True, text=True).stdout

    @staticmethod
    def calls(mock, method):
        return [arguments for _, name, arguments in mock.GetCalls(dbus_interface=dbusmock.MOCK_IFACE)
                if name == method]

    # A screen reader's view: the roles, names and values of the controls,
    # Update greyed and saying why until the device comes, then enabled with
    # the focus; a run pressed from the keyboard, followed through the rows'
    # value and name changes; and the rows' final state.
    def test_a_screen_reader_follows_the_run(self):
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    preexec_fn=end_with_parent)
        self.services.append(launcher)
        bus = self.get_dbus()
        self.assertTrue(spin(10, lambda: bus.name_has_owner("org.a11y.Bus")), "no accessibility bus")
        registry = subprocess.Popen(["/usr/libexec/at-spi2-registryd"], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, preexec_fn=end_with_parent)
        self.services.append(registry)
        import pyatspi  # once the session's accessibility bus is there

        session = self.start([*self.older_contents(), "--plug-at", "8000"], speed_factor="0.5",
                             environment={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        self.activate(session.window)

        def program():
            for application in pyatspi.Registry.getDesktop(0):
                if application is not None and application.name == "tavik-smart-update":
                    return application
            return None

        self.assertTrue(spin(15, lambda: program() is not None), "the program is not on the accessibility bus")
        window = pyatspi.findDescendant(program(), lambda node: node.name == "Tavik Smart Update")
        self.assertIsNotNone(window)

        def control(name):
            return pyatspi.findDescendant(window, lambda node: node.name == name)

        def states(node):
            return node.getState()

        controls = {name: control(name) for name in ("Maker's web site", "Row titles", "Column titles",
                                                      "Model", "Update", "Exit", "Update files")}
        for name, role, focusable in (("Maker's web site", pyatspi.ROLE_PUSH_BUTTON, True),
                                      ("Update", pyatspi.ROLE_PUSH_BUTTON, True),
                                      ("Exit", pyatspi.ROLE_PUSH_BUTTON, True),
                                      ("Row titles", pyatspi.ROLE_IMAGE, False),
                                      ("Column titles", pyatspi.ROLE_IMAGE, False),
                                      ("Model", pyatspi.ROLE_IMAGE, False)):
            with self.subTest(control=name):
                self.assertIsNotNone(controls[name])
                self.assertEqual(controls[name].getRole(), role)
                self.assertEqual(states(controls[name]).contains(pyatspi.STATE_FOCUSABLE), focusable)

        update = controls["Update"]
        self.assertFalse(states(update).contains(pyatspi.STATE_SENSITIVE),
                         "Update is enabled before the device came")
        self.assertEqual(update.description, WAITING_FOR_THE_DEVICE)
        self.assertTrue(states(controls["Maker's web site"]).contains(pyatspi.STATE_FOCUSED))

        rows = list(controls["Update files"])
        self.assertEqual(controls["Update files"].getRole(), pyatspi.ROLE_LIST)
        self.assertEqual(len(rows), 3)
        for row, title in zip(rows, ROW_TITLES):
            self.assertEqual(row.getRole(), pyatspi.ROLE_PROGRESS_BAR)
            self.assertRegex(row.name, rf"^{title}: file found, revision \d{{4}}$")
            value = row.queryValue()
            self.assertEqual((value.minimumValue, value.currentValue, value.maximumValue), (0, 0, 100))

        self.assertTrue(spin(30, lambda: states(update).contains(pyatspi.STATE_SENSITIVE)),
                        "Update stays greyed with the device there")
        self.assertNotEqual(update.description, WAITING_FOR_THE_DEVICE)
        self.assertTrue(spin(5, lambda: states(update).contains(pyatspi.STATE_FOCUSED)),
                        "the focus did not go to Update once it was enabled")

        heard = []

        def hear(event):
            row = event.source.getIndexInParent()
            if event.source.getRole() != pyatspi.ROLE_PROGRESS_BAR:
                return
            if event.type.endswith("accessible-value"):
                heard.append((row, "value", int(event.source.queryValue().currentValue)))
            else:
                heard.append((row, "name", event.source.name))

        pyatspi.Registry.registerEventListener(hear, "object:property-change:accessible-value",
                                               "object:property-change:accessible-name")
        spin(1)  # the program learns that someone listens
        session.key("space")

        def written():
            return all(row.name.endswith(", written") for row in rows)

        self.assertTrue(spin(120, written), f"the run did not end: {[row.name for row in rows]}")
        spin(1)
        pyatspi.Registry.deregisterEventListener(hear, "object:property-change:accessible-value",
                                                 "object:property-change:accessible-name")

        for index, (row, title) in enumerate(zip(rows, ROW_TITLES)):
            with self.subTest(row=title):
                self.assertEqual(row.queryValue().currentValue, 100)
                names = [what for r, kind, what in heard if r == index and kind == "name"]
                states_heard = [name.rsplit(", ", 1)[1] for name in names]
                self.assertEqual(states_heard[0], "erasing", names)
                self.assertEqual(states_heard[-1], "written", names)
                self.assertIn("writing", states_heard)
                self.assertLess(states_heard.index("erasing"), states_heard.index("writing"))
                # A name changes only with the row's state, never with its percent.
                self.assertEqual(len(names), len(set(names)), names)
                # The value falls back to 0 once, when the write starts after the
                # erase: two phases, each heard at most once per tenth.
                values = [what for r, kind, what in heard if r == index and kind == "value"]
                phases = [[]]
                for value in values:
                    if phases[-1] and value < phases[-1][-1]:
                        phases.append([])
                    phases[-1].append(value)
                self.assertEqual(len(phases), 2, values)
                for phase in phases:
                    self.assertLessEqual(len(phase), MOST_VALUE_CHANGES_PER_PHASE, values)
                self.assertEqual(values[-1], 100)
                self.assertGreaterEqual(len(values), 4, f"the erase and write were hardly heard: {values}")

    # In the background: from the first erase to the end, logind's inhibitor
    # for sleep and idle is held (its descriptor closed at the end); the
    # taskbar entry shows the run's progress; the end comes as a notification
    # and the window demands attention. A run that ends with the window active
    # brings no notification.
    def test_the_desktop_hears_of_a_run_in_the_background(self):
        logind = self.fake("logind", system_bus=True)
        notifications = self.fake("notification_daemon", system_bus=False)
        manager = dbus.Interface(self.get_dbus(True).get_object(*LOGIND[:2]), LOGIND[2])
        progress = []
        listener = self.get_dbus()  # kept for as long as it listens
        listener.add_signal_receiver(
            lambda entry, properties: progress.append(
                (str(entry), float(properties.get("progress", -1)), bool(properties["progress-visible"]))),
            signal_name="Update", dbus_interface="com.canonical.Unity.LauncherEntry")

        session = self.start(self.older_contents(), speed_factor="0.5")
        self.assertTrue(self.wait_log("device seen", 20))
        self.assertEqual(manager.ListInhibitors(), [])
        self.activate(session.window)
        session.click(AppSession.UPDATE)
        self.assertTrue(spin(20, lambda: len(manager.ListInhibitors()) == 1), "no inhibitor during the run")
        what, who, why, mode, _, _ = manager.ListInhibitors()[0]
        self.assertEqual((what, who, mode), ("sleep:idle", "Tavik Smart Update", "block"))
        self.assertTrue(why)
        # logind lists the inhibitor as it answers; the program logs it once
        # the answer has come back.
        self.assertTrue(self.wait_log("sleep and idle held off during the update, by logind", 10))
        log = self.log()
        self.assertLess(log.index(": loaded in "), log.index("sleep and idle held off during the update, by logind"),
                        "the inhibitor was taken before the first erase")

        other = session.xdotool("search", "--onlyvisible", "--name", "^xlogo$").split()[0]
        self.activate(other)
        self.assertTrue(self.wait_log("update run ended", 120), "the run did not end")
        self.assertTrue(spin(5, lambda: manager.ListInhibitors() == []),
                        "the inhibitor's descriptor is still open after the run")
        self.assertTrue(spin(5, lambda: self.calls(notifications, "Notify")), "no notification")
        app_name, _, icon, summary, body, _, hints, _ = self.calls(notifications, "Notify")[0]
        self.assertEqual((app_name, icon, summary, body),
                         ("Tavik Smart Update", "tavik-smart-update", "The update is finished",
                          "Every update file was written into the device."))
        self.assertEqual(hints["desktop-entry"], "tavik-smart-update")
        self.assertTrue(spin(5, lambda: "_NET_WM_STATE_DEMANDS_ATTENTION" in self.net_wm_state()),
                        f"the window does not ask for attention: {self.net_wm_state()}")

        spin(1)
        self.assertTrue(progress, "no progress on the taskbar entry")
        self.assertEqual({entry for entry, _, _ in progress}, {LAUNCHER_ENTRY})
        shown = [value for _, value, visible in progress if visible]
        self.assertEqual(shown, sorted(shown), "the taskbar's progress went back")
        self.assertEqual((shown[0], shown[-1]), (0.0, 1.0))
        self.assertGreater(len(shown), 5)
        self.assertFalse(progress[-1][2], "the progress stays on the taskbar entry after the run")

        # Looked at again, the window no longer asks; a run seen to its end
        # is not notified.
        self.activate(session.window)
        self.assertTrue(spin(5, lambda: "DEMANDS_ATTENTION" not in self.net_wm_state()))
        session.click(AppSession.UPDATE)
        self.assertTrue(self.wait_log("update run ended", 120, count=2), "the second run did not end")
        spin(2)
        self.assertEqual(len(self.calls(notifications, "Notify")), 1, "a run seen to its end was notified")
        self.assertEqual(len(self.calls(logind, "Inhibit")), 2)

    def run_to_the_end(self, environment=None):
        """A run of the whole set, started with Update, then Exit."""
        self.start(environment=environment)
        self.assertTrue(self.wait_log("device seen", 20))
        self.session.click(AppSession.UPDATE)
        self.assertTrue(self.wait_log("update run ended", 60), "the run did not end")
        self.assertIn("every file written", self.log())
        self.session.click(AppSession.EXIT)
        self.assertEqual(self.session.wait(30), 0, self.session.output())

    # Without logind the desktop portal's inhibitor is taken, for suspend and
    # idle, and its request closed at the end.
    def test_without_logind_the_portal_holds_off_sleep(self):
        portal, request = self.fake_portal()
        self.run_to_the_end()
        self.assertIn("sleep and idle held off during the update, by the desktop portal", self.log())
        self.assertIn("sleep and idle no longer held off", self.log())
        inhibits = self.calls(portal, "Inhibit")
        self.assertEqual(len(inhibits), 1)
        window, flags, options = inhibits[0]
        self.assertEqual((window, flags), ("", 4 | 8))  # suspend and idle
        self.assertTrue(options["reason"])
        self.assertEqual(len(self.calls(request, "Close")), 1, "the portal's request was not closed")

    # Without a system bus (as in a container) and without the portal on the
    # session bus, the log says why, and the run goes on.
    def test_without_logind_or_portal_the_log_says_so(self):
        no_bus = "unix:path=" + os.path.join(self.folder, "no-bus")
        self.run_to_the_end({"DBUS_SYSTEM_BUS_ADDRESS": no_bus})
        self.assertRegex(self.log(), r"sleep and idle not held off during the update: logind answered "
                                     r"org\.freedesktop\.DBus\.Error\.\w+: .*no-bus.*; the desktop portal "
                                     r"answered org\.freedesktop\.DBus\.Error\.ServiceUnknown: ")
        self.assertNotIn("no longer held off", self.log())


if __name__ == "__main__":
    PROGRAM, RUNNER, UPDATE_SET_TOOL, SKIN = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[5:]])
