"""The X display of one test run, shared by all its end-to-end cases, and the end of the run.

    display.py start   the caller's display (TERVASK_DISPLAY), or an Xvfb started here; its
                       name goes to TERVASK_DISPLAY_FILE, where harness.x_display finds it
    display.py end     ends the Wine servers of the run's prefixes (Windows build) and the Xvfb
                       started here

Cases that run side by side share one prefix and its Wine server, which keeps the display it
was started with: so the display lives as long as the whole run, and the Wine servers end with
it, never while a neighbour still runs.
"""

import glob
import os
import signal
import subprocess
import sys
import time

import harness

STATE = os.environ.get("TERVASK_DISPLAY_FILE", "")
PREFIX = os.environ.get("TERVASK_WINEPREFIX", "")


def start():
    if os.environ.get("TERVASK_DISPLAY"):
        with open(STATE, "w") as f:
            f.write("%s 0\n" % os.environ["TERVASK_DISPLAY"])
        return
    # Its own session: it outlives this process, until "end".
    xvfb, display = harness.start_xvfb(new_session=True)
    with open(STATE, "w") as f:
        f.write("%s %d\n" % (display, xvfb.pid))


def end():
    if os.environ.get("TERVASK_E2E_MODE") == "windows" and PREFIX:
        for prefix in glob.glob(PREFIX) + glob.glob(PREFIX + "-*"):
            if os.path.isdir(prefix):
                env = dict(os.environ, WINEPREFIX=prefix)
                subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
                subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=60)
    try:
        with open(STATE) as f:
            _, pid = f.read().split()
        os.unlink(STATE)
    except (OSError, ValueError):
        return
    if int(pid) > 0:
        try:
            os.kill(int(pid), signal.SIGTERM)
            for _ in range(100):
                os.kill(int(pid), 0)
                time.sleep(0.1)
        except ProcessLookupError:
            pass


if __name__ == "__main__":
    {"start": start, "end": end}[sys.argv[1]]()
