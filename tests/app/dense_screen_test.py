#!/usr/bin/env python3
"""The window on a screen of twice the density (QT_SCALE_FACTOR=2 on a
virtual X screen) is the drawing at twice the pixels: every picture button,
the caption boxes, the borders, the caption and its icon show exactly the
pixels of the window the drawing program composes from the @2x files, so
nothing is enlarged from the pictures of scale 1. The program runs in a
session of LANGUAGE, and the drawing shows the word pictures of that
language: "ru", the window's own words, or "en".

  dense_screen_test.py PROGRAM DRAW-RESOURCES RESOURCES-FOLDER LANGUAGE"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo"))
from app_session import AppSession, Xvfb, dialog_rect  # noqa: E402
from x_screen import read_png  # noqa: E402

PROGRAM = DRAW_RESOURCES = RESOURCES = LANGUAGE = None
SCALE = 2
# The composed sheet: two windows 24 pixels (of scale 1) from its edges and
# apart, the first active with the pointer on the exit box, the second
# inactive before the device is seen.
SHEET_MARGIN = 24
FRAME_LEFT, CAPTION, BOX = 4, 32, 28


class DenseScreen(unittest.TestCase):
    def test_window_is_the_drawing_at_twice_the_pixels(self):
        with tempfile.TemporaryDirectory(prefix="tavik-dense-") as scratch:
            mockup = os.path.join(scratch, "window.png")
            subprocess.run([DRAW_RESOURCES, "--mockup", RESOURCES, mockup, LANGUAGE], check=True,
                           stdout=subprocess.DEVNULL, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            sheet = read_png(os.path.join(scratch, "window@2x.png"))

            screen = Xvfb("1600x1000x24")
            session = None
            try:
                # The program's log and runtime files go to the scratch folder, not the user's.
                runtime = os.path.join(scratch, "runtime")
                os.makedirs(runtime, mode=0o700)
                session = AppSession([PROGRAM], scratch, screen.display, os.path.join(RESOURCES, "skin"),
                                     {"QT_SCALE_FACTOR": str(SCALE),
                                      "XDG_STATE_HOME": os.path.join(scratch, "state"),
                                      "LANGUAGE": LANGUAGE, "LANG": "C.UTF-8",
                                      "XDG_RUNTIME_DIR": runtime})
                # Away from the window, so that no box shows the pointer.
                session.xdotool("mousemove", "1599", "999")
                session.xdotool("sleep", "1")
                shot = session.window_shot()
            finally:
                if session:
                    session.kill()
                screen.close()

        width, height = shot.width // SCALE, shot.height // SCALE
        self.assertEqual(sheet.width, (width + 2 * SHEET_MARGIN) * SCALE,
                         "the window's width differs from the drawing's")
        inactive_top = height + 2 * SHEET_MARGIN
        drawn = {"active": sheet.crop(SHEET_MARGIN * SCALE, SHEET_MARGIN * SCALE, shot.width, shot.height),
                 "inactive": sheet.crop(SHEET_MARGIN * SCALE, inactive_top * SCALE, shot.width, shot.height)}

        def picture(units, size):
            """A picture button's picture: its size, cut to the button."""
            x, y, w, h = dialog_rect(*units)
            return FRAME_LEFT + x, CAPTION + y, min(w, size[0]), min(h, size[1])

        # Rectangles in pixels of scale 1, relative to the window. The model
        # label, white and over the buttons in the template's order, covers
        # the Update button's last rows.
        label_top = dialog_rect(*AppSession.MODEL_LABEL)[1]
        update_top = dialog_rect(*AppSession.UPDATE)[1]
        parts = {
            "device picture": picture(AppSession.DEVICE_PICTURE, (160, 134)),
            "row titles": picture((110, 21, 47, 41), (91, 81)),
            "column titles": picture(AppSession.COLUMN_TITLES, (336, 28)),
            "Update, disabled": picture(AppSession.UPDATE, (88, label_top - update_top)),
            "Exit": picture(AppSession.EXIT, (88, 27)),
            "model picture": picture((110, 79, 30, 14), (53, 21)),
            "caption boxes": (width - 10 - 3 * BOX, 0, 3 * BOX, BOX),
            "caption between title and boxes": (220, 0, width - 10 - 3 * BOX - 220, CAPTION),
            "left border": (0, CAPTION, FRAME_LEFT, height - CAPTION - 8),
            "right border": (width - FRAME_LEFT, CAPTION, FRAME_LEFT, height - CAPTION - 8),
            "bottom border": (8, height - FRAME_LEFT, width - 16, FRAME_LEFT),
        }

        def pixels(image, rect):
            x, y, w, h = rect
            return image.crop(x * SCALE, y * SCALE, w * SCALE, h * SCALE).rows

        def rows_differing(shown, expected):
            return sum(1 for a, b in zip(shown, expected) if a != b)

        for name, rect in parts.items():
            with self.subTest(name):
                differing = rows_differing(pixels(shot, rect), pixels(drawn["inactive"], rect))
                self.assertEqual(differing, 0, f"{name}: {differing} pixel rows differ from the "
                                               "drawing at twice the pixels")
        # The caption icon is the active or the inactive one, as the window is.
        icon = pixels(shot, (15, 5, 24, 24))
        self.assertTrue(icon in (pixels(drawn["active"], (15, 5, 24, 24)),
                                 pixels(drawn["inactive"], (15, 5, 24, 24))),
                        "the caption icon differs from the drawing at twice the pixels")


if __name__ == "__main__":
    PROGRAM, DRAW_RESOURCES, RESOURCES = (os.path.abspath(argument) for argument in sys.argv[1:4])
    LANGUAGE = sys.argv[4]
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[5:]])
