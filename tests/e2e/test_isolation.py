"""Probes that survive their drivers: the OpenGL and Vulkan collectors run in probe processes
with a time limit, so a driver that crashes, aborts or hangs costs its own stage only. The run
still prints its verdict, closes the report, saves the settings and ends with a mask that holds
ProbeFailed (0x40000) and no acceptance bit the broken stage did not earn.

Natively the OpenGL faults come from a stand-in libGL.so.1 put first on LD_LIBRARY_PATH, which
forwards to the system's libGL and fails in one chosen entry point; a hang of the X server itself
comes from a socket that accepts X connections and never answers.
"""

import fcntl
import glob
import json
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

import harness
import test_files
import test_opengl
import test_vulkan

PROBE_FAILED = 0x40000
GL_ACCEPTANCE = 0x1 | 0x2 | 0x4 | 0x20
VK_BITS = 0x100 | 0x200 | 0x400 | 0x1000 | 0x2000
# Every run must end well within this, whatever the drivers do.
RUN_BOUND_SECONDS = 45

GL_CLOSING = "\n* OpenGL is NOT supported !\n"
VK_CLOSING = "\n* Vulkan is NOT supported !\n"
SETTINGS_KEYS = 13


def crash_as_signal():
    """A sanitizer build catches a crash and exits with a code of its own; the probe tests want
    the signal the system delivers."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {"ASAN_OPTIONS": (asan + ":" if asan else "") + "handle_segv=0:handle_sigbus=0:handle_abort=0"}


def stand_in_gl_dir():
    folder = os.path.join(harness.LINUX_BUILD, "stand-in-gl")
    if not os.path.exists(os.path.join(folder, "libGL.so.1")):
        raise unittest.SkipTest("the stand-in libGL is not built in " + harness.LINUX_BUILD)
    return folder


class SilentXServer:
    """A display whose server accepts every connection and never answers."""

    def __init__(self):
        os.makedirs("/tmp/.X11-unix", exist_ok=True)
        for number in range(300, 400):
            path = "/tmp/.X11-unix/X%d" % number
            if os.path.exists(path):
                continue
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.bind(path)
            self.sock.listen(8)
            self.path = path
            self.display = ":%d" % number
            break
        self.held = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)

    def close(self):
        self.sock.close()
        for conn in self.held:
            conn.close()
        os.unlink(self.path)


class ProbeFailureChecks:
    """What every run with a failed probe must leave behind."""

    def timed_run(self, **kwargs):
        start = time.monotonic()
        result = self.run_tervask(**kwargs)
        result.elapsed = time.monotonic() - start
        return result

    def assert_survived(self, result, stage, cause):
        report = result.report
        self.assertIsNotNone(report, result.stderr)
        closing = GL_CLOSING if stage == "OpenGL" else VK_CLOSING
        # 'cause' is a pattern: the exact cause where the system's answer is known.
        self.assertRegex(report, re.escape("error: The %s probe ended abnormally (" % stage) + "(" + cause + ")"
                         + re.escape(") !\n" + closing))
        self.assertIsNotNone(result.return_value)
        self.assertTrue(result.return_value & PROBE_FAILED, hex(result.return_value))
        self.assertRegex(report, r"\n\*\*\* (No s|S)upported graphics card detected ! \*\*\*\nreturn value: ")
        expected_code = result.return_value if harness.MODE == "windows" else result.return_value & 0xFF
        self.assertEqual(result.exit_code, expected_code)
        self.assertEqual(len(result.ini_values()), SETTINGS_KEYS, result.ini)
        self.assertLess(result.elapsed, RUN_BOUND_SECONDS)


class OpenGlFaultChecks(ProbeFailureChecks):

    def check_opengl_faults(self, cases, run_fault):
        """Each fault costs the OpenGL stage only: no OpenGL acceptance bit, and the Vulkan
        section and bits of a normal run. Returns the normal run."""
        normal = self.timed_run()
        vulkan_normal = normal.section("\n---------------------\nChecking Vulkan ...\n", "\n*** ")
        for fault, cause in cases:
            with self.subTest(fault=fault):
                result = run_fault(fault)
                self.assert_survived(result, "OpenGL", cause)
                self.assertEqual(result.return_value & GL_ACCEPTANCE, 0)
                self.assertEqual(result.section("\n---------------------\nChecking Vulkan ...\n", "\n*** "),
                                 vulkan_normal)
                self.assertEqual(result.return_value & VK_BITS, normal.return_value & VK_BITS)
        return normal


class NativeProbeLoads(harness.NativeCase):

    def test_the_opengl_worker_never_loads_the_vulkan_loader(self):
        """Each probe process loads only what its own collector needs: the process that asks
        OpenGL for its vendor string has no Vulkan loader mapped."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        maps = os.path.join(folder, "maps")
        result = self.run_tervask(env={"LD_LIBRARY_PATH": stand_in_gl_dir(), "TERVASK_STAND_IN_GL_MAPS": maps})
        self.assertIsNotNone(result.report, result.stderr)
        self.assertIn("\nChecking OpenGL... \n", result.report)
        with open(maps) as f:
            mapped = f.read()
        self.assertIn("stand-in-gl/libGL.so.1", mapped)
        self.assertNotIn("libvulkan", mapped)
        # The same run's Vulkan stage did load it, in its own process.
        self.assertIn("\nEnumerate ", result.report)


class NativeOpenGlFaults(OpenGlFaultChecks, harness.NativeCase):

    def gl_fault(self, fault):
        env = {"LD_LIBRARY_PATH": stand_in_gl_dir(), "TERVASK_STAND_IN_GL_FAULT": fault}
        env.update(crash_as_signal())
        return self.timed_run(env=env)

    def test_crash_and_abort_in_the_driver(self):
        self.check_opengl_faults([
            ("crash:glXCreateContext", "signal 11"),
            ("abort:glXMakeCurrent", "signal 6"),
            ("crash:glGetString", "signal 11"),
        ], self.gl_fault)

    def test_lines_of_what_the_probe_got_before_it_died(self):
        # Dies releasing the context: the identity lines are there, no verdict of OpenGL's own.
        result = self.gl_fault("crash:glXDestroyContext")
        self.assert_survived(result, "OpenGL", "signal 11")
        self.assertRegex(result.report, r"GL Version : [^\n]+\nerror: The OpenGL probe ended abnormally")
        self.assertNotIn("* OpenGL is supported", result.report)

    @harness.waits
    def test_hang_in_the_driver_ends_by_the_time_limit(self):
        result = self.gl_fault("hang:glGetString")
        self.assert_survived(result, "OpenGL", "no answer within 15 seconds")
        self.assertGreaterEqual(result.elapsed, 15)

    @harness.waits
    def test_an_x_server_that_never_answers(self):
        server = SilentXServer()
        self.addCleanup(server.close)
        result = self.timed_run(env={"DISPLAY": server.display})
        self.assert_survived(result, "OpenGL", "no answer within 15 seconds")


def overlapping_runs_never_mix(case, slow_env, pause):
    """A run that hangs in its driver and a second one started in the same folder 'pause'
    seconds later: each report file holds one whole run, and no temporary report is left."""
    exe, workdir = case.program()
    slow = case.launch(exe, workdir, slow_env)
    time.sleep(pause)
    quick = case.launch(exe, workdir)
    for proc in (quick, slow):
        proc.communicate(timeout=harness.RUN_TIMEOUT)
    reports = glob.glob(os.path.join(workdir, "tervask_*.txt"))
    case.assertTrue(reports)
    for name in reports:
        with open(name, "rb") as f:
            case.assertEqual(f.read().count(b"return value: "), 1, name)
    case.assertEqual(glob.glob(os.path.join(workdir, "*.tmp")), [])


def prefix_with_stand_in_opengl32(prefix):
    """A Wine prefix whose system folder holds the stand-in opengl32.dll; its Wine environment."""
    dll = os.path.join(os.path.dirname(harness.BIN), "stand-in-opengl32", "opengl32.dll")
    if not os.path.exists(dll):
        raise unittest.SkipTest("the stand-in opengl32.dll is not built")
    env = harness.wine_env(harness._base_env({"DISPLAY": harness.x_display()}), prefix)
    harness._ensure_wineprefix(env)
    shutil.copy2(dll, os.path.join(prefix, "drive_c", "windows", "system32", "opengl32.dll"))
    return env


class StandInOpenGl32Prefix:
    """A prefix of its own whose system folder holds the stand-in opengl32.dll.

    Under Wine the faults come from a stand-in opengl32.dll in the system folder of a prefix
    of its own, chosen with WINEDLLOVERRIDES=opengl32=n. Wine's own WMI reaches OpenGL through
    its Direct3D layer, which that prefix switches off (renderer no3d), so that only the probe
    meets the stand-in."""

    wineprefix = harness.WINEPREFIX + "-stand-in-gl"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        env = prefix_with_stand_in_opengl32(cls.wineprefix)
        subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\Direct3D", "/v", "renderer", "/t", "REG_SZ",
                        "/d", "no3d", "/f"], env=env, capture_output=True, timeout=300)

    def timed_run(self, env=None, **kwargs):
        run_env = {"WINEDLLOVERRIDES": "opengl32=n"}
        run_env.update(env or {})
        return super().timed_run(env=run_env, **kwargs)


class WindowsOpenGlFaults(StandInOpenGl32Prefix, OpenGlFaultChecks, harness.WindowsCase):

    @harness.waits
    def test_crash_and_hang_in_the_driver(self):
        normal = self.check_opengl_faults([
            ("crash:wglCreateContext", "exception 0xc0000005"),
            ("crash:glGetString", "exception 0xc0000005"),
            ("hang:glGetString", "no answer within 15 seconds"),
        ], lambda fault: self.timed_run(env={"TERVASK_STAND_IN_GL_FAULT": fault}))
        self.assertIn("GL Vendor : NVIDIA Corporation\nGL Renderer : Stand-in GeForce", normal.report)


class VulkanFaults(ProbeFailureChecks):
    """The fake Vulkan driver made to crash, hang, abort or exit at instance creation, at the
    device enumeration and at the device queries."""

    host_surfaces = None
    HEADER = test_vulkan.HEADER

    def run_with_dying_driver(self, at, how, env=None):
        profile = {"instanceExtensions": ["VK_KHR_surface"] + self.host_surfaces
                   + ["VK_KHR_get_physical_device_properties2"],
                   "devices": [test_vulkan.NVIDIA],
                   "die": {"at": at, "how": how, "exitCode": 7}}
        run_env = test_vulkan.fake_driver_env(self, profile)
        run_env.update(crash_as_signal())
        run_env.update(env or {})
        return self.timed_run(env=run_env)

    # What the report holds of the Vulkan stage before the probe's error line, by the point
    # where the driver died.
    BEFORE = {
        "vkCreateInstance": "",
        "vkEnumeratePhysicalDevices": "Preparing physical devices ...\n",
        "vkGetPhysicalDeviceProperties2": "Preparing physical devices ...\nEnumerate 1 physical device...\n",
        "vkGetPhysicalDeviceMemoryProperties": "Preparing physical devices ...\nEnumerate 1 physical device...\n",
    }

    def check_cases(self, cases):
        normal = self.run_tervask()
        opengl_normal = test_opengl.opengl_section(normal.report)
        for at, how, cause in cases:
            with self.subTest(at=at, how=how):
                result = self.run_with_dying_driver(at, how)
                section = test_vulkan.vulkan_section(result.report)
                self.assertRegex(section, "^" + re.escape(self.HEADER + self.BEFORE[at])
                                 + r"error: The Vulkan probe ended abnormally \((" + cause + r")\) !\n"
                                 + re.escape(VK_CLOSING) + "$")
                self.assert_survived(result, "Vulkan", cause)
                self.assertEqual(result.return_value & VK_BITS, 0)
                # The OpenGL stage is untouched.
                self.assertEqual(test_opengl.opengl_section(result.report), opengl_normal)


class NativeVulkanFaults(VulkanFaults, harness.NativeCase):
    host_surfaces = ["VK_KHR_xcb_surface", "VK_KHR_xlib_surface"]

    @harness.waits
    def test_driver_dies(self):
        self.check_cases([
            ("vkCreateInstance", "crash", "signal 11"),
            ("vkEnumeratePhysicalDevices", "abort", "signal 6"),
            ("vkGetPhysicalDeviceProperties2", "crash", "signal 11"),
            ("vkGetPhysicalDeviceProperties2", "hang", "no answer within 15 seconds"),
            ("vkGetPhysicalDeviceMemoryProperties", "exit", "exit code 7"),
        ])


class WindowsVulkanFaults(VulkanFaults, harness.WindowsCase):
    """Under Wine the driver dies in the host's code, below Wine's Vulkan: Wine ends the probe
    with an exit code of its own, or keeps it waiting, which the time limit ends."""

    host_surfaces = ["VK_KHR_xlib_surface"]
    # Wine's Vulkan enumerates the host's devices and reads their memory properties inside
    # vkCreateInstance: a driver that dies there leaves no line after the header.
    BEFORE = dict(VulkanFaults.BEFORE, vkEnumeratePhysicalDevices="", vkGetPhysicalDeviceMemoryProperties="")
    ENDED = r"exit code \d+|exception 0x[0-9a-f]{8}|no answer within 15 seconds"

    @harness.waits
    def test_driver_dies(self):
        self.check_cases([
            ("vkCreateInstance", "crash", self.ENDED),
            ("vkEnumeratePhysicalDevices", "exit", self.ENDED),
            ("vkGetPhysicalDeviceProperties2", "hang", "no answer within 15 seconds"),
            ("vkGetPhysicalDeviceMemoryProperties", "crash", self.ENDED),
        ])

    def test_opengl_accepted_while_vulkan_dies(self):
        result = self.run_with_dying_driver("vkCreateInstance", "crash",
                                            env=test_opengl.mesa_as_nvidia("4.6"))
        self.assert_survived(result, "Vulkan", self.ENDED)
        self.assertEqual(result.return_value & 0x1, 0x1)
        self.assertIn("\n* OpenGL is supported\n", result.report)


def stand_in_nvml_dir():
    folder = os.path.join(harness.LINUX_BUILD, "stand-in-nvml")
    if not os.path.exists(os.path.join(folder, "libnvidia-ml.so.1")):
        raise unittest.SkipTest("the stand-in NVML library is not built in " + harness.LINUX_BUILD)
    return folder


SYSFS_NVIDIA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "sysfs",
                            "nvidia_intel_laptop", "sys", "bus", "pci", "devices")


def processes_of(exe):
    """The processes running this copy of the program (the run and its workers)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % entry) == exe:
                found.append(int(entry))
        except OSError:
            pass
    return found


class NativeRunBounds(ProbeFailureChecks, harness.NativeCase):
    """A bounded, honest answer whatever the drivers, the system and the caller do: each case
    breaks one thing and says what the run must still give."""

    def setUp(self):
        self.gl = stand_in_gl_dir()

    def vulkan_env(self):
        return test_vulkan.fake_driver_env(self, {
            "instanceExtensions": ["VK_KHR_surface", "VK_KHR_xcb_surface", "VK_KHR_xlib_surface",
                                   "VK_KHR_get_physical_device_properties2"],
            "devices": [test_vulkan.NVIDIA]})

    def nvidia_machine(self, command):
        """The command in a mount namespace where sysfs shows an NVIDIA laptop's controllers
        (so that the inventory asks NVIDIA's management library); needs root."""
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare for a private sysfs")
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount --bind "$0" /sys/bus/pci/devices && exec "$@"', os.path.abspath(SYSFS_NVIDIA)] + command

    def program(self):
        bindir, workdir = self.make_dirs()
        exe = os.path.join(bindir, "tervask")
        shutil.copy2(harness.BIN, exe)
        return exe, workdir

    def launch(self, exe, workdir, env=None, command=None, **popen):
        run_env = harness._base_env(dict({"DISPLAY": harness.x_display()}, **(env or {})))
        run_env.update(crash_as_signal())
        return subprocess.Popen(command or [exe], cwd=workdir, env=run_env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, **popen)

    def finished(self, proc, exe, workdir, started):
        out, err = proc.communicate(timeout=RUN_BOUND_SECONDS + 15)
        result = harness.Result(proc.returncode & 0xFF, workdir, os.path.dirname(exe), "tervask.ini",
                                out.decode("latin-1"), err.decode("latin-1"))
        result.elapsed = time.monotonic() - started
        return result

    def run_case(self, env=None, nvidia=False, **popen):
        exe, workdir = self.program()
        started = time.monotonic()
        command = self.nvidia_machine([exe]) if nvidia else None
        return self.finished(self.launch(exe, workdir, env, command, **popen), exe, workdir, started)

    def assert_finished(self, result):
        """Every run: verdict and return value, exit code as reported, within the bound."""
        self.assertIsNotNone(result.return_value, (result.report, result.stderr))
        self.assertRegex(result.report, r"\n\*\*\* (No s|S)upported graphics card detected ! \*\*\*\nreturn value: ")
        self.assertEqual(result.exit_code, result.return_value & 0xFF)
        self.assertLess(result.elapsed, RUN_BOUND_SECONDS)
        self.assertEqual(glob.glob(os.path.join(result.workdir, "*.tmp")), [])

    @harness.waits
    def test_a_broken_stage_costs_that_stage_only(self):
        vk = self.vulkan_env()
        normal = self.run_case(env=vk)
        cases = [
            # (what breaks, environment, stage that ends abnormally or None, its cause)
            ("OpenGL hangs in context creation", dict(vk, LD_LIBRARY_PATH=self.gl,
             TERVASK_STAND_IN_GL_FAULT="hang:glXCreateContext"), "OpenGL", "no answer within 15 seconds"),
            ("OpenGL floods its pipe", dict(vk, LD_LIBRARY_PATH=self.gl,
             TERVASK_STAND_IN_GL_FAULT="flood:glGetString"), "OpenGL", "too much output"),
            ("a driver helper holds the worker's descriptors", dict(vk, LD_LIBRARY_PATH=self.gl,
             TERVASK_STAND_IN_GL_FAULT="helper:glXCreateContext"), None, None),
        ]
        for what, env, stage, cause in cases:
            with self.subTest(what):
                pid_file = os.path.join(tempfile_dir(self), "helper.pid")
                env = dict(env, TERVASK_STAND_IN_HELPER_PID=pid_file)
                self.addCleanup(end_helper, pid_file)
                # A caller reading the run's output through pipes gets its end in time, even
                # while a driver's helper lives on.
                result = self.run_case(env=env)
                self.assert_finished(result)
                # The run's memory (and any worker's) stays small whatever a worker writes.
                self.assertLess(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, 400 * 1024)
                if stage:
                    self.assertIn("error: The %s probe ended abnormally (%s) !\n" % (stage, cause), result.report)
                else:
                    self.assertNotIn("ended abnormally", result.report)
                # The Vulkan stage keeps its bits.
                self.assertEqual(result.return_value & VK_BITS, normal.return_value & VK_BITS)
                self.assertEqual(test_vulkan.vulkan_section(result.report), test_vulkan.vulkan_section(normal.report))

    @harness.waits
    def test_nvidia_management_library_that_hangs_crashes_or_is_slow(self):
        nvml = stand_in_nvml_dir()
        cases = [
            ("hang:nvmlInit_v2", "no answer within 15 seconds"),
            ("crash:nvmlInit_v2", "signal 11"),
            ("hang:nvmlDeviceGetMemoryInfo", "no answer within 15 seconds"),
            ("crash:nvmlDeviceGetMemoryInfo", "signal 11"),
            ("slow:nvmlInit_v2", None),
        ]
        for fault, cause in cases:
            with self.subTest(fault):
                result = self.run_case(env={"LD_LIBRARY_PATH": nvml, "TERVASK_STAND_IN_NVML_FAULT": fault},
                                       nvidia=True)
                self.assert_finished(result)
                if cause:
                    self.assertIn("Adapters test ...\n\nerror: The adapter inventory ended abnormally (%s) !\n\n"
                                  "-1 active video adapters were found.\n\nChecking OpenGL... \n" % cause,
                                  result.report)
                    self.assertTrue(result.return_value & PROBE_FAILED)
                else:
                    self.assertNotIn("ended abnormally", result.report)
                    self.assertIn("caption: ", result.report)

    @harness.waits
    def test_slow_inventory_while_the_settings_lock_is_held(self):
        # The settings lock is held by another run for its whole wait; the inventory takes six
        # seconds: every worker has long ended when the run reads it, and none is "no answer".
        exe, workdir = self.program()
        fd = os.open(os.path.dirname(exe), os.O_RDONLY)
        self.addCleanup(os.close, fd)
        fcntl.flock(fd, fcntl.LOCK_EX)
        started = time.monotonic()
        proc = self.launch(exe, workdir, {"LD_LIBRARY_PATH": stand_in_nvml_dir(),
                                          "TERVASK_STAND_IN_NVML_FAULT": "slow:nvmlInit_v2"},
                           self.nvidia_machine([exe]))
        threading.Timer(12, fcntl.flock, (fd, fcntl.LOCK_UN)).start()
        result = self.finished(proc, exe, workdir, started)
        self.assert_finished(result)
        self.assertNotIn("ended abnormally", result.report)

    @harness.waits
    def test_a_killed_run_leaves_no_worker_and_no_held_output(self):
        for how in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL):
            with self.subTest(signal=how.name):
                exe, workdir = self.program()
                started = time.monotonic()
                proc = self.launch(exe, workdir, {"LD_LIBRARY_PATH": self.gl,
                                                  "TERVASK_STAND_IN_GL_FAULT": "hang:glXCreateContext"})
                time.sleep(3)
                proc.send_signal(how)
                # A caller that reads the run's output through a pipe gets its end.
                result = self.finished(proc, exe, workdir, started)
                self.assertLess(result.elapsed, 20)
                deadline = time.monotonic() + 20
                while processes_of(exe) and time.monotonic() < deadline:
                    time.sleep(0.2)
                self.assertEqual(processes_of(exe), [])
                if how == signal.SIGKILL:
                    # Only a report with its return value proves a finished run: none here.
                    self.assertIsNone(result.report)
                    continue
                # Asked to stop: the report is finished, the settings saved, ProbeFailed alone.
                self.assertIn("error: The OpenGL probe ended abnormally (run stopped) !\n\n* OpenGL is NOT supported !\n",
                              result.report)
                self.assertEqual(result.return_value, PROBE_FAILED)
                self.assertEqual(result.exit_code, PROBE_FAILED & 0xFF)
                self.assertEqual(len(result.ini_values()), SETTINGS_KEYS)
                self.assertEqual(glob.glob(os.path.join(workdir, "*.tmp")), [])

    @harness.waits
    def test_a_run_killed_while_it_starts_leaves_nothing(self):
        """Killed outright at any instant of its start, while its workers start too: within 2 s
        no process of the program is left, and no dated report or record appears afterwards,
        however long one waits."""
        env = dict(self.vulkan_env(), LD_LIBRARY_PATH=self.gl, TERVASK_STAND_IN_GL_FAULT="hang:glXCreateContext")
        folders = []
        for delay in (0, 0.002, 0.004, 0.006, 0.008, 0.01, 0.013, 0.016, 0.02, 0.03, 0.05, 0.1, 0.3, 1):
            with self.subTest(delay=delay):
                exe, workdir = self.program()
                folders.append(workdir)
                proc = self.launch(exe, workdir, env)
                time.sleep(delay)
                proc.kill()
                proc.communicate(timeout=RUN_BOUND_SECONDS)
                deadline = time.monotonic() + 2
                while processes_of(exe) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(processes_of(exe), [])
        # Past the probe limit of every run above: a copy that went on as a run would have
        # written its dated report by now.
        time.sleep(16)
        for workdir in folders:
            self.assertEqual(glob.glob(os.path.join(workdir, "tervask_*.txt")) +
                             glob.glob(os.path.join(workdir, "tervask_*.json")), [], workdir)

    def test_a_run_asked_to_stop_at_any_instant_finishes_its_report(self):
        """From the moment its stop handlers are in place (before any code of its own), a run
        asked to stop ends its workers, finishes its report, saves its settings and ends with
        ProbeFailed alone."""
        env = dict(self.vulkan_env(), LD_LIBRARY_PATH=self.gl, TERVASK_STAND_IN_GL_FAULT="hang:glXCreateContext")
        for delay in (0, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2):
            with self.subTest(delay=delay):
                exe, workdir = self.program()
                started = time.monotonic()
                proc = self.launch(exe, workdir, env)
                deadline = time.monotonic() + 10
                while not catches_sigterm(proc.pid) and time.monotonic() < deadline:
                    pass
                time.sleep(delay)
                proc.terminate()
                result = self.finished(proc, exe, workdir, started)
                self.assertEqual(proc.returncode, 0)
                self.assert_finished(result)
                self.assertEqual(result.return_value, PROBE_FAILED)
                self.assertEqual(len(result.ini_values()), SETTINGS_KEYS)
                self.assertEqual(processes_of(exe), [])

    def test_a_stray_worker_variable_ends_the_process_silently(self):
        """A process that finds the worker variable is a worker or nothing: with no run behind
        it, or with a variable that does not check out, it ends at once and writes nothing."""
        for value in ("opengl 3 1", "vulkan 3 %d" % os.getpid(), "inventory 0 %d" % os.getpid(), "nonsense", ""):
            with self.subTest(value=value):
                exe, workdir = self.program()
                proc = self.launch(exe, workdir, {"TERVASK_PROBE": value}, stdin=subprocess.DEVNULL)
                proc.communicate(timeout=RUN_BOUND_SECONDS)
                self.assertNotEqual(proc.returncode, 0)
                self.assertEqual(os.listdir(workdir), [])
                self.assertEqual(sorted(os.listdir(os.path.dirname(exe))), ["tervask"])

    @harness.waits
    def test_in_process_fallback_with_a_hanging_driver(self):
        # No process to spare: the collectors run in the run's own process, and a hang there
        # is ended by the watchdog, which needs no thread. Root ignores the process limit.
        user = test_files.other_user()
        root = tempfile_dir(self)
        os.chmod(root, 0o777)
        exe = os.path.join(root, "tervask")
        shutil.copy2(harness.BIN, exe)
        os.chmod(exe, 0o755)
        with open(os.path.join(root, "tervask.ini"), "w") as f:
            f.write("[tervask]\nversion=3\nAllow GL Intel=1\n")
        os.chmod(os.path.join(root, "tervask.ini"), 0o666)
        # The other user gets a copy of the stand-in it can reach wherever the build tree lies
        # (a clone in a private folder such as /root is closed to it, and the dynamic loader
        # would silently pass over a folder it can't enter).
        gl = os.path.join(root, "stand-in-gl")
        shutil.copytree(self.gl, gl)
        for folder, _, names in os.walk(gl):
            os.chmod(folder, 0o755)
            for name in names:
                os.chmod(os.path.join(folder, name), 0o755)
        assert_reachable_by(self, user, os.path.join(gl, "libGL.so.1"))
        started = time.monotonic()
        env = {"LD_LIBRARY_PATH": gl, "TERVASK_STAND_IN_GL_FAULT": "hang:glXCreateContext"}
        command = ["runuser", "-u", user.pw_name, "--", "prlimit", "--nproc=1", exe]
        result = self.finished(self.launch(exe, root, env, command), exe, root, started)
        self.assert_finished(result)
        self.assertIn("error: The OpenGL probe ended abnormally (no answer within 15 seconds) !\n\n"
                      "* OpenGL is NOT supported !\n", result.report)
        self.assertIn("error: The Vulkan probe ended abnormally (not run) !\n", result.report)
        self.assertTrue(result.return_value & PROBE_FAILED)
        # The settings are saved by the watchdog too, the user's value kept.
        self.assertEqual(result.ini_values().get("allow gl intel"), "1")
        self.assertEqual(len(result.ini_values()), SETTINGS_KEYS)
        # And the run's document beside the report says the same.
        with open(os.path.join(result.workdir, result.report_name[:-len(".txt")] + ".json"), "rb") as f:
            document = json.loads(f.read().decode("utf-8"))
        self.assertEqual(document["result"]["mask"], result.return_value)
        self.assertEqual(document["result"]["probeFailures"][0],
                         {"stage": "opengl", "cause": "no answer within 15 seconds"})

    @harness.waits
    def test_overlapping_runs_never_mix_their_reports(self):
        overlapping_runs_never_mix(self, {"LD_LIBRARY_PATH": self.gl, "TERVASK_STAND_IN_GL_FAULT": "hang:glGetString"}, 1)

    def test_failed_writes_never_end_the_run_with_acceptance_bits(self):
        normal = self.run_case()

        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (200, 200))

        cases = [
            ("standard output on a closed pipe", {}),
            ("file size limit", {"preexec_fn": small_files}),
        ]
        for what, popen in cases:
            with self.subTest(what):
                exe, workdir = self.program()
                proc = self.launch(exe, workdir, **popen)
                if not popen:
                    proc.stdout.close()
                proc.wait(timeout=harness.RUN_TIMEOUT)
                proc.stderr.close()
                if popen:
                    proc.stdout.close()
                self.assertEqual(proc.returncode, normal.exit_code)


class WindowsRunBounds(StandInOpenGl32Prefix, harness.WindowsCase):
    """The cases of the table that exist under Wine."""

    def launch(self, exe, workdir, env=None):
        run_env = harness._base_env(dict({"DISPLAY": harness.x_display(), "WINEDLLOVERRIDES": "opengl32=n"},
                                         **(env or {})))
        run_env = harness.wine_env(run_env, self.wineprefix)
        return subprocess.Popen(["wine", harness.LAUNCHER, harness.wine_path(exe)], cwd=workdir, env=run_env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def program(self):
        bindir, workdir = self.make_dirs()
        exe = os.path.join(bindir, os.path.basename(harness.BIN))
        shutil.copy2(harness.BIN, exe)
        return exe, workdir

    def processes_of(self, exe):
        """The Wine processes of this copy of the program, oldest first: the program itself,
        not the launcher that names it as its argument."""
        name = harness.wine_path(exe).lower().encode()
        return harness.wine_processes(lambda program: name in program)

    def test_a_driver_helper_holding_inherited_handles(self):
        exe, workdir = self.program()
        started = time.monotonic()
        proc = self.launch(exe, workdir, {"TERVASK_STAND_IN_GL_FAULT": "helper:wglCreateContext"})
        out, _ = proc.communicate(timeout=RUN_BOUND_SECONDS + 15)
        self.assertLess(time.monotonic() - started, 30)
        self.assertIn(b"exit code: 0x", out)
        result = harness.Result(0, workdir, os.path.dirname(exe), "tervask.ini", "", "")
        self.assertIsNotNone(result.return_value, result.report)
        self.assertNotIn("ended abnormally", result.report)

    @harness.waits
    def test_a_killed_run_leaves_no_worker(self):
        exe, workdir = self.program()
        proc = self.launch(exe, workdir, {"TERVASK_STAND_IN_GL_FAULT": "hang:glGetString"})
        # The run and its hung OpenGL worker: on a fast machine the inventory and Vulkan workers
        # have come and gone before the first look, and waiting for all four would outlast the
        # run's own time limit.
        deadline = time.monotonic() + 60
        while len(self.processes_of(exe)) < 2 and time.monotonic() < deadline:
            time.sleep(0.5)
        running = self.processes_of(exe)
        self.assertGreaterEqual(len(running), 2, running)
        time.sleep(2)
        # The run is the oldest process of this copy; killed outright, like TerminateProcess.
        os.kill(running[0], signal.SIGKILL)
        proc.communicate(timeout=20)
        deadline = time.monotonic() + 20
        while self.processes_of(exe) and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assertEqual(self.processes_of(exe), [])
        self.assertEqual(glob.glob(os.path.join(workdir, "tervask_*.txt")), [])

    @harness.waits
    def test_a_run_killed_while_it_starts_leaves_nothing(self):
        """Killed outright (its Linux process, or taskkill /f of its Windows process) at a
        spread of instants while it starts its workers: within 2 s no process of the program
        is left, and no dated report appears afterwards."""
        folders = []
        cases = [("kill", delay) for delay in (0, 0.04, 0.08, 0.12, 0.16, 0.2, 0.25, 0.5, 1)]
        cases += [("taskkill", delay) for delay in (0, 0.1, 0.3)]
        for how, delay in cases:
            with self.subTest(how=how, delay=delay):
                exe, workdir = self.program()
                folders.append(workdir)
                proc = self.launch(exe, workdir, {"TERVASK_STAND_IN_GL_FAULT": "hang:glGetString"})
                if how == "kill":
                    deadline = time.monotonic() + 60
                    while not self.processes_of(exe) and time.monotonic() < deadline:
                        time.sleep(0.005)
                    running = self.processes_of(exe)
                    self.assertTrue(running)
                    time.sleep(delay)
                    os.kill(running[0], signal.SIGKILL)
                else:
                    windows_pid = None
                    for line in proc.stderr:
                        m = re.match(rb"launcher: started process (\d+)", line)
                        if m:
                            windows_pid = m.group(1).decode()
                            break
                    self.assertIsNotNone(windows_pid)
                    time.sleep(delay)
                    env = harness.wine_env(harness._base_env({"DISPLAY": harness.x_display()}), self.wineprefix)
                    subprocess.run(["wine", "taskkill", "/f", "/pid", windows_pid], env=env, capture_output=True,
                                   timeout=60)
                proc.communicate(timeout=60)
                deadline = time.monotonic() + 2
                while self.processes_of(exe) and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertEqual(self.processes_of(exe), [])
        # Past the probe limit of every run above.
        time.sleep(16)
        for workdir in folders:
            self.assertEqual(glob.glob(os.path.join(workdir, "tervask_*.txt")) +
                             glob.glob(os.path.join(workdir, "tervask_*.json")), [], workdir)

    @harness.waits
    def test_overlapping_runs_never_mix_their_reports(self):
        overlapping_runs_never_mix(self, {"TERVASK_STAND_IN_GL_FAULT": "hang:glGetString"}, 2)


class WindowsInventoryFaults(ProbeFailureChecks, harness.WindowsCase):
    """A hanging or crashing inventory under Wine: in a prefix whose Direct3D layer is left on,
    Wine's WMI reaches OpenGL, here the stand-in opengl32.dll, which fails in an entry point
    only that path calls."""

    wineprefix = harness.WINEPREFIX + "-stand-in-gl-3d"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        prefix_with_stand_in_opengl32(cls.wineprefix)

    @harness.waits
    def test_inventory_that_hangs_or_crashes(self):
        for fault, cause in (("hang:wglGetCurrentDC", "no answer within 15 seconds"),
                             ("crash:wglGetCurrentDC", "exception 0xc0000005")):
            with self.subTest(fault):
                result = self.timed_run(env={"WINEDLLOVERRIDES": "opengl32=n", "TERVASK_STAND_IN_GL_FAULT": fault})
                self.assertIsNotNone(result.report, result.stderr)
                self.assertIn("Adapters test ...\n\nerror: The adapter inventory ended abnormally (%s) !\n\n"
                              "-1 active video adapters were found.\n" % cause, result.report)
                self.assertTrue(result.return_value & PROBE_FAILED)
                self.assertRegex(result.report, r"\n\*\*\* (No s|S)upported graphics card detected ! \*\*\*\n"
                                 r"return value: ")
                self.assertEqual(result.exit_code, result.return_value)
                self.assertEqual(len(result.ini_values()), SETTINGS_KEYS)
                self.assertLess(result.elapsed, RUN_BOUND_SECONDS)


def tempfile_dir(case):
    """A folder the case removes afterwards."""
    folder = tempfile.mkdtemp(prefix="tervask-e2e-")
    case.addCleanup(shutil.rmtree, folder, True)
    return folder


def catches_sigterm(pid):
    """Whether the process has a handler for SIGTERM in place."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1)))
    except OSError:
        pass
    return False


def assert_reachable_by(case, user, path):
    """Fails, naming the folder, unless 'user' can read 'path'."""
    proc = subprocess.run(["runuser", "-u", user.pw_name, "--", "test", "-r", path], capture_output=True)
    case.assertEqual(proc.returncode, 0, "%s can't reach %s: a folder on its way is closed to that user"
                     % (user.pw_name, os.path.dirname(path)))


def end_helper(pid_file):
    """Ends the helper a stand-in driver left behind (by its recorded id)."""
    try:
        with open(pid_file) as f:
            os.kill(int(f.read().strip()), signal.SIGKILL)
    except (OSError, ValueError):
        pass


class LastResort:
    """The run's own last resort: whatever goes wrong in the run itself, the exit code is
    ProbeFailed alone, never the low bits of a signal status or an exception code."""

    def test_exception_crash_and_abort_end_with_probe_failed(self):
        name = "last_resort.exe" if harness.MODE == "windows" else "last_resort"
        program = os.path.join(os.path.dirname(harness.BIN), name)
        if not os.path.exists(program):
            self.skipTest("last_resort is not built")
        _, workdir = self.make_dirs()
        env = harness._base_env({"DISPLAY": harness.x_display()})
        # A POSIX status keeps 8 bits: 0x40000 arrives as 0 there, never as 134 or 139.
        expected = PROBE_FAILED if harness.MODE == "windows" else PROBE_FAILED & 0xFF
        for how in ("throw", "crash", "abort"):
            with self.subTest(how=how):
                code, out, err = self.start(program, [how], env, workdir)
                self.assertEqual(code, expected, out + err)


class NativeLastResort(LastResort, harness.NativeCase):
    pass


class WindowsLastResort(LastResort, harness.WindowsCase):
    pass


if __name__ == "__main__":
    unittest.main()
