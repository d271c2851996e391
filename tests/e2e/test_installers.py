"""The installer recipes of examples/installers, built with Debian's makensis and wixl and run end
to end under Wine as a deployment would run them: the NSIS installer silently, the MSI package
through msiexec without a user interface, the command script through cmd.

Each recipe meets the same machines, made with the fake Vulkan driver and Mesa's identity
overrides: one that passes, one that fails, one whose Vulkan probe dies (a verdict all the same,
with its warning), and one whose run never finishes (the recipe gives up or the run is ended from
outside): that one is "unknown" and must never be taken for a verdict.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import harness
import test_opengl
import test_vulkan

RECIPES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "installers")

# A policy shipped with the program: Wine's NVIDIA controller is dated 20220118.
POLICY = "[tervask]\r\nversion=3\r\nVK NV driver date=20220101\r\n"
# A rules file each recipe ships beside the program: a warning on every Vulkan device it judges.
RULES = ('{"schema": "tervask-rules/1", "rules": [{"id": "shipped", "api": "vulkan", "action": "warn", '
         '"os": "windows", "reason": "shipped with the installer"}]}')
RULE_LINE = "warning: shipped with the installer (rule shipped)\r\n"

INTEL_DEVICE = test_vulkan.device(0x8086, "Fake Iris", 1)


def machine(case, name):
    """The environment of a machine, and the mask a finished run there gives (None: no verdict)."""
    if name == "pass":
        env = test_opengl.mesa_as_nvidia("4.6")
        env.update(vulkan(case, [test_vulkan.NVIDIA]))
        return env, 0x2101
    if name == "fail":
        env = dict(test_opengl.SOFTWARE)
        env.update(vulkan(case, [INTEL_DEVICE]))
        return env, 0x2000
    if name == "vulkan probe dies":
        env = test_opengl.mesa_as_nvidia("4.6")
        env.update(vulkan(case, [test_vulkan.NVIDIA], die={"at": "vkEnumeratePhysicalDevices", "how": "exit",
                                                           "exitCode": 7}))
        return env, 0x40001
    if name == "never finishes":
        env = test_opengl.mesa_as_nvidia("4.6")
        env.update(vulkan(case, [test_vulkan.NVIDIA], die={"at": "vkGetPhysicalDeviceProperties2", "how": "hang"}))
        return env, None
    raise ValueError(name)


def vulkan(case, devices, **faults):
    profile = {"instanceExtensions": ["VK_KHR_surface", "VK_KHR_xlib_surface",
                                      "VK_KHR_get_physical_device_properties2"],
               "devices": devices}
    profile.update(faults)
    return test_vulkan.fake_driver_env(case, profile)


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


def return_value(report_path):
    with open(report_path, "rb") as f:
        m = re.search(rb"^return value: (0x[0-9a-f]+|0)\r?$", f.read(), re.M)
    return int(m.group(1), 16) if m else None


# Recipes run alone: an installer kills or abandons runs in the run's shared prefix, and
# msiexec's service processes belong to that prefix's Wine server; side by side with other
# cases their unfinished-run cases saw finished runs.
@harness.whole_machine
class Recipe:
    """Runs of one recipe; subclasses build it and say how a run is started and read."""

    tools = ()
    MACHINES = ("pass", "fail", "vulkan probe dies")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for tool in cls.tools:
            if shutil.which(tool) is None:
                raise unittest.SkipTest(tool + " is not installed")
        cls.build_dir = tempfile.mkdtemp(prefix="tervask-recipe-")
        cls.build()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.build_dir, True)
        super().tearDownClass()

    def wine(self, args, env, cwd, timeout=harness.RUN_TIMEOUT):
        """Runs a Windows program through the launcher; its full exit code and output. Output goes
        to files: a probe left hanging by a run that was ended would hold a pipe open."""
        env = harness.wine_env(harness._base_env(dict(env, DISPLAY=harness.x_display())))
        harness._ensure_wineprefix(env)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            proc = subprocess.Popen(["wine", harness.LAUNCHER] + args, env=env, cwd=cwd, stdout=out, stderr=err)
            try:
                proc.wait(timeout=timeout)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            out.seek(0)
            err.seek(0)
            stdout = out.read().decode("latin-1")
            stderr = err.read().decode("latin-1")
        m = re.search(r"exit code: 0x([0-9a-f]+)", stdout)
        if not m:
            raise AssertionError("launcher gave no exit code:\n%s\n%s" % (stdout, stderr[-3000:]))
        return int(m.group(1), 16), stdout, stderr

    def end_leftovers(self):
        """Waits for what an unfinished run left running (a run the recipe stopped waiting for
        ends by itself within its time bound; its probes end with it). Cases of other files run
        beside this one in the same prefix: its Wine server is ended once, after the last case."""
        deadline = time.monotonic() + 60
        while self.recipe_runs() and time.monotonic() < deadline:
            time.sleep(0.5)

    def recipe_runs(self):
        """The host processes of the recipe's programs: those it extracts inside the prefix
        (C:) and the one in its build folder."""
        own = harness.wine_path(self.build_dir).lower().encode()
        return harness.wine_processes(lambda program: program.endswith(b"tervask.exe") and
                                      (program.startswith(b"c:") or program.startswith(own)))

    def assert_branch(self, outcome, verdict, mask, expected_mask):
        """outcome: what the recipe did; verdict and mask: what it recorded."""
        if expected_mask is None:
            self.assertEqual(verdict, "unknown", outcome)
        else:
            self.assertEqual(verdict, "pass" if expected_mask & 0x707 else "fail", outcome)
            self.assertEqual(mask, expected_mask, outcome)

    def test_machines(self):
        for name in self.MACHINES:
            with self.subTest(machine=name):
                env, expected = machine(self, name)
                self.check_run(name, env, expected)

    def test_unfinished_run_is_unknown(self):
        env, expected = machine(self, "never finishes")
        try:
            self.check_run("never finishes", env, expected)
        finally:
            self.end_leftovers()


class NsisRecipe(Recipe, harness.WindowsCase):
    tools = ("makensis",)
    # Longer than the time-out of the unfinished case, far shorter than the probe's own 15 seconds.
    SHORT_TIMEOUT_MS = 5000

    @classmethod
    def build(cls):
        payload = os.path.join(cls.build_dir, "payload")
        os.makedirs(payload)
        shutil.copy2(harness.BIN, os.path.join(payload, "tervask.exe"))
        with open(os.path.join(payload, "tervask.ini"), "w", newline="") as f:
            f.write(POLICY)
        with open(os.path.join(payload, "tervask.rules.json"), "w") as f:
            f.write(RULES)
        script = os.path.join(RECIPES, "nsis", "example-app.nsi")
        for name, timeout in (("example-app-setup.exe", None), ("example-app-setup-short.exe", cls.SHORT_TIMEOUT_MS)):
            args = ["makensis", "-V2", "-DTERVASK_DIR=" + payload, "-DOUTFILE=" + os.path.join(cls.build_dir, name)]
            if timeout:
                args.append("-DTIMEOUT_MS=%d" % timeout)
            subprocess.run(args + [script], check=True, capture_output=True, timeout=120)

    def check_run(self, name, env, expected):
        root = tempfile.mkdtemp(prefix="tervask-nsis-")
        self.addCleanup(shutil.rmtree, root, True)
        logs, target = os.path.join(root, "logs"), os.path.join(root, "app")
        setup = os.path.join(self.build_dir, "example-app-setup-short.exe" if expected is None else "example-app-setup.exe")
        code, out, err = self.wine([harness.wine_path(setup), "/S", "/LOGDIR=" + harness.wine_path(logs),
                                    "/D=" + harness.wine_path(target)], env, root)
        log = read_text(os.path.join(logs, "setup.log"))
        outcome = "exit code %d\n%s" % (code, log)
        m = re.search(r"^Graphics check: (pass|fail|unknown)(?: \(mask (0x[0-9a-f]+|0)\))?", log, re.M)
        self.assertIsNotNone(m, outcome)
        mask = int(m.group(2), 16) if m.group(2) else None
        self.assert_branch(outcome, m.group(1), mask, expected)
        installed = os.path.join(target, "example-app.ini")
        if m.group(1) == "fail":
            # Stopped by the script before anything is installed.
            self.assertEqual(code, 2, outcome)
            self.assertFalse(os.path.exists(installed), outcome)
        else:
            self.assertEqual(code, 0, outcome)
            recorded = read_text(installed)
            self.assertIn("result=" + m.group(1), recorded)
        if expected is not None:
            # The report is kept beside the log and proves the verdict.
            reports = [f for f in os.listdir(logs) if re.fullmatch(r"tervask_.*\.txt", f)]
            self.assertEqual(len(reports), 1, os.listdir(logs))
            self.assertEqual(return_value(os.path.join(logs, reports[0])), expected)
            self.assertIn("Report: " + harness.wine_path(os.path.join(logs, reports[0])), log)
            if name == "pass":
                self.assertIn(RULE_LINE, read_text(os.path.join(logs, reports[0])))
        if name == "vulkan probe dies":
            self.assertIn("  a graphics driver crashed or did not answer during the check\n", log.replace("\r", ""))
        if name == "pass":
            self.assertIn("  OpenGL accepted with an NVIDIA driver\r\n  Vulkan accepted on an NVIDIA device\r\n", log)


class MsiRecipe(Recipe, harness.WindowsCase):
    tools = ("wixl",)

    @classmethod
    def build(cls):
        dll = os.path.join(os.path.dirname(harness.BIN), "tervask_check.dll")
        if not os.path.exists(dll):
            raise unittest.SkipTest("the custom action DLL is not built: " + dll)
        # wixl finds source files by names relative to its working folder.
        shutil.copy2(harness.BIN, os.path.join(cls.build_dir, "tervask.exe"))
        shutil.copy2(dll, os.path.join(cls.build_dir, "tervask_check.dll"))
        with open(os.path.join(cls.build_dir, "tervask.ini"), "w", newline="") as f:
            f.write(POLICY)
        with open(os.path.join(cls.build_dir, "tervask.rules.json"), "w") as f:
            f.write(RULES)
        with open(os.path.join(cls.build_dir, "example-app.txt"), "w") as f:
            f.write("Example App\n")
        subprocess.run(["wixl", "-a", "x64", "-D", "TervaskExe=tervask.exe", "-D", "CheckDll=tervask_check.dll",
                        "-D", "Policy=tervask.ini", "-D", "Rules=tervask.rules.json", "-D", "AppFile=example-app.txt", "-o", "example-app.msi",
                        os.path.join(RECIPES, "msi", "example-app.wxs")],
                       cwd=cls.build_dir, check=True, capture_output=True, timeout=120)
        cls.msi = harness.wine_path(os.path.join(cls.build_dir, "example-app.msi"))

    def registry_value(self, name):
        env = harness.wine_env(harness._base_env({}))
        proc = subprocess.run(["wine", "reg", "query", "HKLM\\Software\\Example App", "/v", name], env=env,
                              capture_output=True, timeout=120)
        m = re.search(name + r"\s+REG_SZ\s*([^\r\n]*)", proc.stdout.decode("latin-1"))
        return m.group(1).strip() if m else None

    def check_run(self, name, env, expected):
        root = tempfile.mkdtemp(prefix="tervask-msi-")
        self.addCleanup(shutil.rmtree, root, True)
        logs, target = os.path.join(root, "logs"), os.path.join(root, "app")
        args = ["C:\\windows\\system32\\msiexec.exe", "/i", self.msi, "/qn",
                "INSTALLDIR=" + harness.wine_path(target) + "\\", "TERVASK_REPORT_DIR=" + harness.wine_path(logs)]
        if expected is None:
            args.append("TERVASK_TIMEOUT=5")
        code, out, err = self.wine(args, env, root)
        installed = os.path.exists(os.path.join(target, "example-app.txt"))
        try:
            self.check_outcome(code, installed, logs, expected)
            if name == "pass":
                report = [f for f in os.listdir(logs) if f.endswith(".txt")][0]
                self.assertIn(RULE_LINE, read_text(os.path.join(logs, report)))
        finally:
            if installed:
                # The next case installs the same product anew.
                self.wine(["C:\\windows\\system32\\msiexec.exe", "/x", self.msi, "/qn"], {}, root)

    def check_outcome(self, code, installed, logs, expected):
        reports = [f for f in os.listdir(logs) if f.endswith(".txt")] if os.path.isdir(logs) else []
        outcome = "exit code %d, installed %s, kept %s" % (code, installed, reports)
        if expected is not None and not expected & 0x707:
            # The launch condition stops the installation: a fatal error, nothing installed.
            self.assertEqual(code, 1603, outcome)
            self.assertFalse(installed, outcome)
        else:
            self.assertEqual(code, 0, outcome)
            self.assertTrue(installed, outcome)
            verdict, mask = self.registry_value("GraphicsCheck"), self.registry_value("GraphicsMask")
            self.assert_branch(outcome, verdict, int(mask, 16) if mask else None, expected)
        if expected is not None:
            self.assertEqual(len(reports), 1, outcome)
            self.assertEqual(return_value(os.path.join(logs, reports[0])), expected)


class CmdRecipe(Recipe, harness.WindowsCase):
    CODES = {"pass": 0, "fail": 1, "unknown": 2}

    @classmethod
    def build(cls):
        shutil.copy2(os.path.join(RECIPES, "cmd", "tervask-check.cmd"), cls.build_dir)
        shutil.copy2(harness.BIN, os.path.join(cls.build_dir, "tervask.exe"))
        with open(os.path.join(cls.build_dir, "tervask.ini"), "w", newline="") as f:
            f.write(POLICY)
        with open(os.path.join(cls.build_dir, "tervask.rules.json"), "w") as f:
            f.write(RULES)
        cls.script = harness.wine_path(os.path.join(cls.build_dir, "tervask-check.cmd"))

    def check_run(self, name, env, expected):
        reports = tempfile.mkdtemp(prefix="tervask-cmd-")
        self.addCleanup(shutil.rmtree, reports, True)
        args = ["C:\\windows\\system32\\cmd.exe", "/c", self.script, harness.wine_path(reports)]
        if expected is None:
            code, out = self.run_and_end_from_outside(args, env, reports)
        else:
            code, out, _ = self.wine(args, env, reports)
        m = re.search(r"tervask-check: (pass|fail|unknown)(?::[^\r\n]*| \(mask (0x[0-9a-f]+|0)\))", out)
        self.assertIsNotNone(m, out)
        outcome = "exit code %d\n%s" % (code, out)
        self.assertEqual(code, self.CODES[m.group(1)], outcome)
        self.assert_branch(outcome, m.group(1), int(m.group(2), 16) if m.group(2) else None, expected)
        if name == "vulkan probe dies":
            self.assertIn("  a graphics driver crashed or did not answer during the check", out)
        if name == "pass":
            kept = [f for f in os.listdir(reports) if re.fullmatch(r"tervask_.*\.txt", f)]
            self.assertIn(RULE_LINE, read_text(os.path.join(reports, kept[0])))

    def run_and_end_from_outside(self, args, env, reports):
        """Runs the script and ends the program's run from outside while its Vulkan probe hangs, as
        Task Manager would: the run leaves no finished report."""
        state = {"done": False, "ended": None}

        def ender():
            seen = []
            deadline = time.time() + 120
            while time.time() < deadline and not state["done"]:
                for pid in self.program_pids():
                    if pid not in seen:
                        seen.append(pid)
                # The run starts its probes: it is under way. Under Wine every process is a
                # child of init, so the run is the one that appeared first.
                if len(seen) >= 2:
                    time.sleep(1)
                    try:
                        os.kill(seen[0], signal.SIGKILL)
                        state["ended"] = seen[0]
                    except ProcessLookupError:
                        pass
                    return
                time.sleep(0.1)

        thread = threading.Thread(target=ender)
        thread.start()
        try:
            code, out, _ = self.wine(args, env, reports)
        finally:
            state["done"] = True
            thread.join()
        self.assertIsNotNone(state["ended"], out)
        return code, out

    def program_pids(self):
        """The host processes of this recipe's tervask.exe, oldest first."""
        program = harness.wine_path(os.path.join(self.build_dir, "tervask.exe")).lower().encode()
        return harness.wine_processes(lambda name: name == program)


if __name__ == "__main__":
    unittest.main()
