"""Runs the real tervask programs as a launcher or an installer would.

Each run gets a fresh folder with its own copy of the program (so the settings file beside it
belongs to that run alone) and a separate working folder that receives the report. Natively the
program runs directly; the Windows program runs under Wine, on an X display, started through
launcher.exe, which prints the program's full 32-bit exit code.

Environment (set by the build's test registration):
  TERVASK_E2E_MODE     native | windows
  TERVASK_BIN          the program to test
  TERVASK_LAUNCHER     launcher.exe (windows mode)
  TERVASK_LINUX_BUILD  the native build folder (test support built there, e.g. the fake driver)
  TERVASK_WINEPREFIX   the throwaway Wine prefix (windows mode)
"""

import atexit
import fcntl
import glob
import os
import re
import shutil
import socket
import subprocess
import tempfile
import unittest

MODE = os.environ.get("TERVASK_E2E_MODE", "native")
BIN = os.environ.get("TERVASK_BIN", "")
LAUNCHER = os.environ.get("TERVASK_LAUNCHER", "")
LINUX_BUILD = os.environ.get("TERVASK_LINUX_BUILD", "")
WINEPREFIX = os.environ.get("TERVASK_WINEPREFIX", "")
RUN_TIMEOUT = 300

# Variables that would make a run look like a remote session, or that belong to the
# caller's graphics set-up rather than to the test.
_SCRUBBED = ("SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "XRDP_SESSION", "XDG_SESSION_ID",
             "VK_DRIVER_FILES", "VK_ICD_FILENAMES", "VK_ADD_DRIVER_FILES", "VK_LOADER_DEBUG",
             "MESA_GL_VERSION_OVERRIDE", "force_gl_vendor", "force_gl_renderer",
             "WINEDLLOVERRIDES", "WAYLAND_DISPLAY")

_xvfb = None


def waits(item):
    """Marks a case, or a class of cases, that spends its time waiting (for hung drivers and time
    limits) rather than computing: the build lets it run beside other cases (tests/e2e/cases.py)."""
    item.e2e_load = "waits"
    return item


def whole_machine(item):
    """Marks a case, or a class of cases, that runs alone: it starts many runs at once, or it
    must not share the run's prefix with other cases (the installer recipes)."""
    item.e2e_load = "machine"
    return item


def x_display():
    """The X display for runs that need one: the caller's, the test run's (tests/e2e/display.py),
    or an Xvfb started once by this process."""
    global _xvfb
    if os.environ.get("TERVASK_DISPLAY"):
        return os.environ["TERVASK_DISPLAY"]
    state = os.environ.get("TERVASK_DISPLAY_FILE")
    if state and os.path.exists(state):
        with open(state) as f:
            os.environ["TERVASK_DISPLAY"] = f.read().split()[0]
        return os.environ["TERVASK_DISPLAY"]
    if _xvfb is None:
        _xvfb, os.environ["TERVASK_DISPLAY"] = start_xvfb()
        atexit.register(_stop_xvfb)
    return os.environ["TERVASK_DISPLAY"]


def start_xvfb(new_session=False):
    """Starts an Xvfb on a free display: the process and the display's name (":N").

    -noreset: an X server otherwise resets when its last client leaves, and a run that connects
    in that moment is refused; its OpenGL worker would then take EGL instead of GLX."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=new_session)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number


def _stop_xvfb():
    if _xvfb is not None:
        if MODE == "windows" and WINEPREFIX:
            # Wine's server keeps the display it was started with: end it with the display,
            # so that the next test process starts a fresh one on its own display.
            env = dict(os.environ, WINEPREFIX=WINEPREFIX)
            subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
            subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=60)
        _xvfb.terminate()
        try:
            _xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            _xvfb.kill()


def skip_on_a_display_controller():
    """Skips the calling class where the machine has a PCI display controller: its cases
    expect the adapter lines of a machine without one, as the test machines are."""
    for path in glob.glob("/sys/bus/pci/devices/*/class"):
        with open(path) as f:
            if f.read().startswith("0x03"):
                raise unittest.SkipTest("this machine has a display controller")


def fake_icd_path():
    """The fake Vulkan driver library of the native build."""
    found = glob.glob(os.path.join(LINUX_BUILD, "**", "libtervask_fake_icd.so"), recursive=True)
    if found:
        return found[0]
    raise unittest.SkipTest("the fake Vulkan driver is not built in " + LINUX_BUILD)


def short_host_name():
    name = socket.gethostname().split(".")[0][:15]
    return name or "unknown"


class Result:
    """What one run left behind."""

    def __init__(self, exit_code, workdir, bindir, ini_name, stdout, stderr):
        self.exit_code = exit_code
        self.workdir = workdir
        self.bindir = bindir
        self.stdout = stdout
        self.stderr = stderr
        reports = sorted(glob.glob(os.path.join(workdir, "tervask_*.txt")))
        self.report_name = os.path.basename(reports[0]) if reports else None
        self.report_names = [os.path.basename(r) for r in reports]
        self.report_bytes = None
        self.report = None
        if reports:
            with open(reports[0], "rb") as f:
                self.report_bytes = f.read()
            self.report = self.report_bytes.replace(b"\r\n", b"\n").decode("latin-1")
        ini_path = os.path.join(bindir, ini_name)
        self.ini = None
        if os.path.exists(ini_path):
            with open(ini_path, "rb") as f:
                self.ini = f.read().replace(b"\r\n", b"\n").decode("utf-8", "replace")
        self.return_value = None
        if self.report:
            m = re.search(r"^return value: (0x[0-9a-f]+|0)$", self.report, re.M)
            if m:
                self.return_value = int(m.group(1), 16) if m.group(1) != "0" else 0

    def section(self, start, end=None):
        """The report text from the first line starting with 'start' up to 'end' (exclusive)."""
        text = self.report or ""
        i = text.find(start)
        if i < 0:
            return None
        j = text.find(end, i + len(start)) if end else -1
        return text[i:] if j < 0 else text[i:j]

    def ini_values(self):
        """The settings file's keys and values of section tervask, lower-case keys."""
        values = {}
        section = None
        for line in (self.ini or "").splitlines():
            line = line.strip()
            if line.startswith("[") and "]" in line:
                section = line[1:line.index("]")].strip().lower()
            elif "=" in line and section == "tervask":
                key, value = line.split("=", 1)
                values.setdefault(key.strip().lower(), value.strip())
        return values


def _base_env(extra):
    env = {k: v for k, v in os.environ.items() if k not in _SCRUBBED}
    if extra:
        for key, value in extra.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
    return env


class _Case(unittest.TestCase):
    """Common run logic; subclasses say how the program is started."""

    mode = None

    @classmethod
    def setUpClass(cls):
        if cls.mode != MODE:
            raise unittest.SkipTest("runs in the %s build" % cls.mode)
        if not BIN or not os.path.exists(BIN):
            raise unittest.SkipTest("program not built: " + BIN)

    def make_dirs(self):
        root = tempfile.mkdtemp(prefix="tervask-e2e-")
        self.addCleanup(shutil.rmtree, root, True)
        bindir = os.path.join(root, "app")
        workdir = os.path.join(root, "work")
        os.makedirs(bindir)
        os.makedirs(workdir)
        return bindir, workdir

    def run_tervask(self, args=(), env=None, ini=None, files=None, cwd=None, display=True, rules=None):
        """Runs the program once.

        args    command-line arguments after the program
        env     extra environment (a value of None removes the variable)
        ini     text of the settings file beside the program before the run
        files   {name: bytes or str} written into the working folder before the run
        cwd     working folder to use instead of a fresh one (e.g. an unwritable one)
        display give the run an X display (Xvfb)
        rules   text (or bytes) of the rules file beside the program before the run
        """
        bindir, workdir = self.make_dirs()
        if cwd is None:
            cwd = workdir
        exe = os.path.join(bindir, os.path.basename(BIN))
        shutil.copy2(BIN, exe)
        stem, _ = os.path.splitext(os.path.basename(BIN))
        ini_name = stem + ".ini"
        if ini is not None:
            with open(os.path.join(bindir, ini_name), "w", newline="") as f:
                f.write(ini)
        if rules is not None:
            with open(os.path.join(bindir, stem + ".rules.json"), "wb" if isinstance(rules, bytes) else "w") as f:
                f.write(rules)
        for name, content in (files or {}).items():
            mode = "wb" if isinstance(content, bytes) else "w"
            with open(os.path.join(workdir, name), mode) as f:
                f.write(content)
        extra = dict(env or {})
        if display:
            extra.setdefault("DISPLAY", x_display())
        else:
            extra.setdefault("DISPLAY", None)
        code, out, err = self.start(exe, list(args), _base_env(extra), cwd)
        return Result(code, cwd, bindir, ini_name, out, err)


class NativeCase(_Case):
    """Cases of the native Linux program."""

    mode = "native"

    def start(self, exe, args, env, cwd):
        proc = subprocess.run([exe] + args, env=env, cwd=cwd, capture_output=True, timeout=RUN_TIMEOUT)
        return proc.returncode & 0xFF, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")


def _ensure_wineprefix(env):
    """Creates the run's throwaway prefix once; concurrent test processes wait for each other.
    A prefix of a case's own (the run's prefix name with a suffix) starts as a copy of the run's
    prefix, which takes seconds where a new one takes half a minute."""
    prefix = env["WINEPREFIX"]
    os.makedirs(prefix, exist_ok=True)
    with open(os.path.join(prefix, ".tervask-lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            if WINEPREFIX and prefix.startswith(WINEPREFIX + "-"):
                _ensure_wineprefix(dict(env, WINEPREFIX=WINEPREFIX))
                subprocess.run(["cp", "-a", "--reflink=auto", WINEPREFIX + "/.", prefix], check=True,
                               capture_output=True, timeout=600)
            else:
                subprocess.run(["wineboot", "--init"], env=env, capture_output=True, timeout=600)
                subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=600)


def wine_env(env, prefix=None):
    """A run's environment for Wine: the test prefix (or another), quiet, without Mono and Gecko
    set-up."""
    env = dict(env)
    env["WINEPREFIX"] = prefix or WINEPREFIX
    env.setdefault("WINEDEBUG", "-all")
    overrides = "mscoree,mshtml="
    if env.get("WINEDLLOVERRIDES"):
        overrides += ";" + env["WINEDLLOVERRIDES"]
    env["WINEDLLOVERRIDES"] = overrides
    return env


def wine_processes(matches):
    """The host processes of Windows programs whose program path (lower case, as bytes) 'matches'
    accepts, oldest first. Under Wine the program path is the first word of the command line;
    where Wine could not rename the process (a start without its preloader, seen on a loaded
    machine), the command line still begins with Wine's own loader, and the program path is the
    first word after it. Under Wine every process is a child of init, so the age tells which
    started first."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                words = f.read().lower().split(b"\0")
            while len(words) > 1 and re.fullmatch(rb"wine(64)?(-preloader)?", os.path.basename(words[0])):
                words = words[1:]
            program = words[0]
            if matches(program):
                with open("/proc/%s/stat" % entry) as s:
                    found.append((int(s.read().rsplit(")", 1)[1].split()[19]), int(entry)))
        except (OSError, ValueError, IndexError):
            pass
    return [pid for _, pid in sorted(found)]


def wine_path(unix_path):
    """The Windows name of a host path (Wine's Z: drive maps the root folder)."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


class WindowsCase(_Case):
    """Cases of tervask.exe under Wine, started through launcher.exe."""

    mode = "windows"
    # A prefix of the case's own instead of the shared one.
    wineprefix = None

    def start(self, exe, args, env, cwd):
        env = wine_env(env, self.wineprefix)
        _ensure_wineprefix(env)
        # On a loaded machine Wine now and then loses a new process inside its own loader,
        # before the program's first instruction: CreateProcessW then fails with
        # ERROR_INTERNAL_ERROR (1359) and the program has done nothing. Such a start is made
        # again; any other failure stands.
        for _ in range(3):
            proc = subprocess.run(["wine", LAUNCHER, wine_path(exe)] + args, env=env, cwd=cwd,
                                  capture_output=True, timeout=RUN_TIMEOUT)
            if not re.search(rb"launcher: CreateProcessW failed: 1359\b", proc.stderr):
                break
        out = proc.stdout.decode("latin-1")
        m = re.search(r"exit code: 0x([0-9a-f]+)", out)
        if not m:
            raise AssertionError("launcher gave no exit code (status %d):\n%s\n%s"
                                 % (proc.returncode, out, proc.stderr.decode("latin-1")[-3000:]))
        return int(m.group(1), 16), out, proc.stderr.decode("latin-1")
