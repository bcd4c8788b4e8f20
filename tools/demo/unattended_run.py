#!/usr/bin/env python3
"""The demo without a display: runs the program on a virtual screen under
tavik-virtual-device in the update folder, presses Update once the device is
seen, waits until the three rows are written, saves a screenshot and closes
the window, so that the runner saves the device's memory.

  unattended_run.py PROGRAM RUNNER FOLDER SPEED-FACTOR SKIN-FOLDER"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import WRITE_BAR, AppSession, Xvfb, wait_for  # noqa: E402




def main():
    program, runner, folder, speed_factor, skin = sys.argv[1:6]
    screen = Xvfb()
    session = None
    try:
        session = AppSession([runner, "--speed-factor", speed_factor, "--save-raw", "memory", "--", program],
                             folder, screen.display, skin)
        if not wait_for(lambda: session.update_enabled(session.screenshot()), 20):
            print("Update did not become enabled: the program did not see the device")
            return 1
        print("The device is seen; pressing Update.")
        started = time.monotonic()
        session.click(AppSession.UPDATE)

        during = os.path.join(folder, "screenshot-during-run.png")

        def all_written():
            shot = session.screenshot()
            rows = session.rows(shot)
            if len(rows) == 3 and rows[1]["bar"] == WRITE_BAR and 0.4 < rows[1]["reach"] < 0.7:
                shot.crop(*session.origin, *session.size).save_png(during)
            return len(rows) == 3 and all(r["bar"] == WRITE_BAR and r["reach"] > 0.97 for r in rows)

        done = wait_for(all_written, 600, 1.0)
        elapsed = time.monotonic() - started
        shot = os.path.join(folder, "screenshot.png")
        session.window_shot().save_png(shot)
        print(f"Screenshots saved: {shot}" + (f", {during}" if os.path.exists(during) else ""))
        if not done:
            print("The run did not end with three written rows")
            return 1
        print(f"The run took {elapsed:.0f} s.")
        session.click(AppSession.EXIT)
        if session.wait(30) is None:
            print("The program did not end after Exit")
            return 1
        return 0
    finally:
        if session:
            session.kill()
        screen.close()


if __name__ == "__main__":
    sys.exit(main())
