"""Drives Tavik Smart Update as a person would, on an X display: starts it
(optionally under tavik-virtual-device) in a folder, finds its window, clicks
and types with xdotool, asks it to close as a window manager does, and reads
the window back from screenshots.

The window's layout is that of the dialog: positions in dialog units times
the base units of the dialog font (Arial 9 pt as fontconfig resolves it,
Liberation Sans at 12 pixels: 7 x 14 pixels), inside the skin's frame."""
import ctypes
import os
import signal
import struct
import subprocess
import time

from x_screen import capture

TITLE = "Tavik Smart Update"
BASE_UNITS = (7, 14)
ERASE_BAR = (255, 0, 0)
WRITE_BAR = (148, 250, 148)
GRID_LINE = (240, 240, 240)
PR_SET_PDEATHSIG = 1
LIBC = ctypes.CDLL(None, use_errno=True)


def wait_for(condition, timeout, step=0.2):
    """The first true value of CONDITION, asked every STEP seconds; None when
    TIMEOUT seconds passed without one."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return None


def dialog_rect(left, top, width, height):
    """Pixels of a rectangle given in dialog units, relative to the client area."""
    ax, ay = BASE_UNITS
    return ((left * ax + 2) // 4, (top * ay + 4) // 8, (width * ax + 2) // 4, (height * ay + 4) // 8)


def bmp_size(path):
    with open(path, "rb") as bmp:
        header = bmp.read(26)
    width, height = struct.unpack("<ii", header[18:26])
    return width, abs(height)


def end_with_parent():
    """In a child before it starts its program: the child gets SIGTERM when
    the process that started it ends, however it ends."""
    LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Xvfb:
    """A virtual X screen of its own, for as long as the object is used, and
    no longer than the process that started it. The server picks a free
    display number itself, so parallel runs never meet. It never resets:
    by default it would each time its last client leaves, as every xdotool
    call does, and drop a program that connects in the middle of it."""

    def __init__(self, size="1024x768x24"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size,
                                         "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=end_with_parent)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

    def close(self):
        self.process.terminate()
        self.process.wait()


def send_close_request(display, window):
    """What a window manager sends when the user closes WINDOW (an X window
    id) on DISPLAY: a WM_DELETE_WINDOW client message. Through libX11 itself,
    since no tool at hand sends it without a window manager running."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open display {display}")
    try:
        event = Event()
        event.client.type = 33  # ClientMessage
        event.client.window = int(window)
        event.client.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event))
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


def transient_for(display, window):
    """The window WINDOW (an X window id) on DISPLAY is a box over, as its
    WM_TRANSIENT_FOR property names it; None for a window of its own."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XGetTransientForHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open display {display}")
    try:
        owner = ctypes.c_ulong(0)
        found = x11.XGetTransientForHint(connection, int(window), ctypes.byref(owner))
        return str(owner.value) if found and owner.value else None
    finally:
        x11.XCloseDisplay(connection)


class AppSession:
    """One start of the program. COMMAND is the whole command line, for
    example [runner, --speed-factor, 4, --, program]; ENVIRONMENT adds to
    the environment it runs in."""

    def __init__(self, command, folder, display, skin_folder, environment=None):
        self.display = display
        self.env = {**os.environ, **(environment or {}), "DISPLAY": display, "QT_QPA_PLATFORM": "xcb"}
        self.process = subprocess.Popen(command, cwd=folder, env=self.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        frame_left = bmp_size(os.path.join(skin_folder, "frame_left.bmp"))[0]
        caption = bmp_size(os.path.join(skin_folder, "caption_center.bmp"))[1]
        self.window = self._find_window(TITLE, 20)
        geometry = self.xdotool("getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=") for line in geometry.split())
        self.client = (int(values["X"]) + frame_left, int(values["Y"]) + caption)
        self.origin = (int(values["X"]), int(values["Y"]))
        self.size = (int(values["WIDTH"]), int(values["HEIGHT"]))
        self.exit_box_size = bmp_size(os.path.join(skin_folder, "box_exit.bmp"))

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=self.env, check=True,
                              capture_output=True, text=True).stdout.strip()

    def _visible_windows(self, pattern):
        """The shown windows whose name matches PATTERN, a regular expression."""
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                              env=self.env, capture_output=True, text=True).stdout.split()

    def other_windows(self):
        """The shown windows other than the main one: its boxes."""
        return [w for w in self._visible_windows(".") if w != self.window]

    def find_window(self, name, timeout):
        """A visible window named NAME other than the main one; None after TIMEOUT seconds."""
        return wait_for(lambda: next((w for w in self._visible_windows(f"^{name}$")
                                      if w != self.window), None),
                        timeout, 0.1)

    def window_gone(self, window, timeout):
        """Whether WINDOW stopped being shown within TIMEOUT seconds."""
        return wait_for(lambda: window not in self._visible_windows("."), timeout, 0.1)

    def type_into(self, window, text):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("type", "--delay", "20", text)

    def key_into(self, window, *keys):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "--clearmodifiers", *keys)

    def _find_window(self, name, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("the program ended: " + self.output())
            # A box shown at start-up bears the same name; it is over the window.
            found = [w for w in self._visible_windows(f"^{name}$")
                     if transient_for(self.display, w) is None]
            if found:
                return found[0]
            time.sleep(0.1)
        raise RuntimeError(f"no window named {name!r}")

    def output(self):
        if self.process.poll() is None:
            return ""
        return self.process.stdout.read().decode(errors="replace")

    # Points of the window, in screen pixels.
    def point(self, dialog_units_rect):
        x, y, w, h = dialog_rect(*dialog_units_rect)
        return self.client[0] + x + w // 2, self.client[1] + y + h // 2

    UPDATE = (192, 65, 50, 16)
    EXIT = (246, 65, 50, 16)
    DEVICE_PICTURE = (7, 7, 98, 87)
    LIST = (156, 8, 145, 54)
    MODEL_LABEL = (143, 80, 69, 9)
    COLUMN_TITLES = (110, 7, 191, 18)

    def click(self, dialog_units_rect):
        x, y = self.point(dialog_units_rect)
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def window_shot(self):
        """A screenshot of the window alone."""
        return self.screenshot().crop(*self.origin, *self.size)

    def click_exit_box(self):
        """The caption's exit box, the rightmost of the three, ends 10 pixels
        short of the window's right edge."""
        width, height = self.exit_box_size
        x = self.origin[0] + self.size[0] - 10 - width // 2
        y = self.origin[1] + height // 2
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def key(self, *keys):
        self.key_into(self.window, *keys)

    def request_close(self):
        """The window manager's close request, as its own close button sends."""
        send_close_request(self.display, self.window)

    def screenshot(self):
        return capture(self.display)

    def rect_on_screen(self, dialog_units_rect):
        x, y, w, h = dialog_rect(*dialog_units_rect)
        return self.client[0] + x, self.client[1] + y, w, h

    def list_rect(self):
        """The progress list on screen: it starts on the column titles' last
        pixel row, under them, and keeps its bottom edge."""
        x, y, w, h = self.rect_on_screen(self.LIST)
        titles_x, titles_y, titles_w, titles_h = self.rect_on_screen(self.COLUMN_TITLES)
        top = titles_y + titles_h - 1
        return x, top, w, y + h - top

    def update_enabled(self, shot):
        """The enabled Update picture has a green tick; the disabled one is grey."""
        x, y, w, h = self.rect_on_screen(self.UPDATE)
        for py in range(y, y + h):
            for px in range(x, x + w):
                r, g, b = shot.pixel(px, py)
                if g > 120 and g > r + 50 and g > b + 50:
                    return True
        return False

    def rows(self, shot):
        """Per row, top to bottom: the progress bar's colour at its left end
        (None when empty), how far the bar reaches (0..1), and whether column 0
        shows the found-file icon rather than the empty-slot icon."""
        x, y, w, h = self.list_rect()
        column0 = w * 18 // 100
        column1 = w * 27 // 100
        column2 = w * 53 // 100
        progress_left = x + 1 + column0 + column1
        # Row bottoms are the grid lines, one pixel high, across the list.
        probe_x = x + 1 + column0 + 2
        bottoms = [py for py in range(y + 1, y + h - 1) if shot.pixel(probe_x, py) == GRID_LINE]
        tops = [y + 1] + [b + 1 for b in bottoms[:-1]]
        result = []
        for top, bottom in zip(tops, bottoms):
            middle = (top + bottom) // 2
            bar = shot.pixel(progress_left + 5, middle)
            colour = bar if bar in (ERASE_BAR, WRITE_BAR) else None
            reach = 0.0
            if colour:
                end = progress_left + 5
                while end < progress_left + column2 and shot.pixel(end, middle) == colour:
                    end += 1
                # A caption over the bar interrupts it; look past it.
                for px in range(end, progress_left + column2):
                    if shot.pixel(px, middle) == colour:
                        end = px
                reach = (end - progress_left) / (column2 - 5)
            result.append({"bar": colour, "reach": reach,
                           "icon": self._icon_colour(shot, x + 1, top, column0, bottom - top)})
        return result

    def has_text(self, shot, dialog_units_rect):
        """Whether the rectangle holds dark pixels, as text on white does."""
        x, y, w, h = self.rect_on_screen(dialog_units_rect)
        return any(max(shot.pixel(px, py)) < 110 for py in range(y, y + h) for px in range(x, x + w))

    def has_revision(self, shot, row):
        """Whether the row's revision cell (column 1) shows text."""
        x, y, w, h = self.list_rect()
        left = x + 1 + w * 18 // 100
        width = w * 27 // 100
        probe_x = x + 1 + w * 18 // 100 + 2
        bottoms = [py for py in range(y + 1, y + h - 1) if shot.pixel(probe_x, py) == GRID_LINE]
        if row >= len(bottoms):
            return False
        top = y + 1 if row == 0 else bottoms[row - 1] + 1
        return any(max(shot.pixel(px, py)) < 110
                   for py in range(top, bottoms[row]) for px in range(left, left + width))

    @staticmethod
    def _icon_colour(shot, left, top, width, height):
        """The most saturated colour in the cell: tells the two icons apart."""
        best, best_saturation = None, -1
        for py in range(top, top + height):
            for px in range(left, left + width):
                r, g, b = shot.pixel(px, py)
                saturation = max(r, g, b) - min(r, g, b)
                if saturation > best_saturation:
                    best, best_saturation = (r, g, b), saturation
        return best

    def message_box(self, timeout):
        """The caption, window and text of the message box the program shows;
        None when none came within TIMEOUT seconds. The text is read as a
        person would copy it: a triple click selects it, and the X selection
        is read back."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            boxes = self.other_windows()
            if boxes:
                box = boxes[0]
                time.sleep(0.3)
                return self._name(box), box, self._box_text(box)
            time.sleep(0.1)
        return None

    def _box_text(self, box):
        geometry = self.xdotool("getwindowgeometry", "--shell", box)
        values = dict(line.split("=") for line in geometry.split())
        left, top = int(values["X"]), int(values["Y"])
        width, height = int(values["WIDTH"]), int(values["HEIGHT"])
        # The text stands right of the warning icon, on the box's first line,
        # across the middle. (Screenshots of the root window do not show the
        # box itself, which has a visual of its own.)
        time.sleep(0.3)
        self.xdotool("mousemove", str(left + width // 2), str(top + 20), "click", "--repeat", "3",
                     "--delay", "80", "1")
        time.sleep(0.3)
        return subprocess.run(["xclip", "-o", "-selection", "primary"], env=self.env,
                              capture_output=True, text=True).stdout

    def _name(self, window):
        return subprocess.run(["xdotool", "getwindowname", window], env=self.env,
                              capture_output=True, text=True).stdout.strip()

    def close_box(self, box, key="Return"):
        """Answers the box with KEY: Return for its default button, Escape,
        or a button's mnemonic such as alt+y."""
        self.key_into(box, key)

    def program_pid(self):
        """The program's own process: under tavik-virtual-device the child it
        runs, else the session's process itself."""
        children = []
        tasks = f"/proc/{self.process.pid}/task"
        for task in os.listdir(tasks):
            with open(f"{tasks}/{task}/children") as listed:
                children += listed.read().split()
        return int(children[0]) if children else self.process.pid

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
