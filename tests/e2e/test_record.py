"""The run's document: <report name>.json beside every report file, and one line on standard output
with the one argument --json. Each document is checked against docs/record.schema.json with
Debian's python3-jsonschema and against the report and the exit code of the same run.

Vulkan runs through the fake driver (its device names are known); OpenGL through Mesa, whose
force_gl_renderer gives the renderer text of a run."""

import glob
import json
import os
import re
import subprocess
import unittest

import harness
import test_files
import test_isolation
import test_opengl
import test_run
import test_vulkan

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "record.schema.json")

# Validates the document on standard input against the schema named by the argument; prints the
# first error. Run by Debian's Python, which has the jsonschema package.
VALIDATOR = """
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
document = json.loads(sys.stdin.buffer.read().decode("utf-8"))
errors = sorted(jsonschema.Draft202012Validator(schema).iter_errors(document), key=lambda e: list(e.path))
for e in errors[:3]:
    print(list(e.path), e.message[:300])
sys.exit(1 if errors else 0)
"""

# Quotes, a backslash, control characters and bytes that are not UTF-8 (0xFF, 0xFE).
HOSTILE = 'Bad "quoted" \\ back\x01\t\x1f end \u00ff\u00fe'


class RecordChecks:

    host_surfaces = None

    def validate(self, raw):
        """The document's bytes: strict UTF-8 JSON that the schema accepts. Returns it parsed."""
        document = json.loads(raw.decode("utf-8"))
        proc = subprocess.run(["/usr/bin/python3", "-c", VALIDATOR, SCHEMA], input=raw, capture_output=True,
                              timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stdout.decode() + proc.stderr.decode()[-2000:])
        return document

    def run_with_driver(self, devices, args=(), env=None, ini=None, **profile):
        full = {"instanceExtensions": ["VK_KHR_surface"] + self.host_surfaces
                + ["VK_KHR_get_physical_device_properties2"], "devices": devices}
        full.update(profile)
        run_env = test_vulkan.fake_driver_env(self, full)
        run_env.update(env or {})
        return self.run_tervask(args=list(args), env=run_env, ini=ini)

    def document_of(self, r):
        """The document beside the run's report, validated."""
        self.assertIsNotNone(r.report_name, r.stderr[-2000:])
        names = sorted(os.path.basename(p) for p in glob.glob(os.path.join(r.workdir, "tervask_*")))
        self.assertEqual(names, sorted([r.report_name, r.report_name[:-len(".txt")] + ".json"]))
        with open(os.path.join(r.workdir, r.report_name[:-len(".txt")] + ".json"), "rb") as f:
            raw = f.read()
        self.assertEqual(raw.count(b"\n"), 0, raw[:200])
        return self.validate(raw)

    def assert_agrees(self, r, doc):
        """The document says what the report and the exit code say."""
        result = doc["result"]
        self.assertEqual(result["mask"], r.return_value)
        self.assertEqual(result["maskHex"], hex(r.return_value))
        self.check_exit_code(r, result["mask"])
        self.assertEqual(result["supported"], "*** Supported graphics card detected" in r.report)
        bits = {0x1: "GlNvidia", 0x2: "GlAmd", 0x4: "GlIntel", 0x10: "GlDriverRejected", 0x20: "SwitchableGraphics",
                0x100: "VkNvidia", 0x200: "VkAmd", 0x400: "VkIntel", 0x1000: "VkDriverUpdate",
                0x2000: "VkDevicesFound", 0x10000: "LowMemory", 0x20000: "RemoteSession", 0x40000: "ProbeFailed"}
        self.assertEqual(result["bits"], [name for bit, name in sorted(bits.items()) if r.return_value & bit])
        # Adapters: the active count and the captions the report prints.
        count = int(re.search(r"^(-?\d+) active video adapters were found\.$", r.report, re.M).group(1))
        active = [a for a in doc["adapters"] if a["active"]]
        self.assertEqual(len(active), max(count, 0))
        self.assertEqual([a["caption"] for a in active], re.findall(r"^caption: (.*) $", r.report, re.M))
        # OpenGL identity strings, as the report prints them.
        gl = doc["opengl"]
        for key, label in (("vendor", "GL Vendor"), ("renderer", "GL Renderer"), ("version", "GL Version")):
            m = re.search("^" + label + r" : (.*)$", r.report, re.M)
            if m:
                self.assertEqual(gl[key], m.group(1).encode("latin-1").decode("utf-8", "replace"), key)
        # Vulkan device names, in the report's order.
        names = [n.encode("latin-1").decode("utf-8", "replace")
                 for n in re.findall(r"^Device name: (.*)$", r.report, re.M)]
        self.assertEqual([d["name"] for d in doc["vulkan"]["devices"]], names)

    def test_plain_run_writes_the_report_and_its_document(self):
        intel = test_vulkan.device(0x8086, "Fake Iris", 1, deviceType=1)
        r = self.run_with_driver([test_vulkan.NVIDIA, intel])
        doc = self.document_of(r)
        self.assert_agrees(r, doc)
        self.assertEqual(doc["schema"], "tervask-record/1")
        self.assertEqual(doc["program"]["reportVersion"], "5.0")
        self.assertEqual(doc["os"]["name"], self.os_name)
        self.assertEqual(doc["settings"]["file"]["state"], "missing")
        self.assertTrue(all(v["source"] == "default" for v in doc["settings"]["values"].values()))
        self.assertEqual(doc["settings"]["values"]["allowVkIntel"], {"key": "Allow VK Intel", "value": False,
                                                                    "source": "default"})
        self.assertEqual(doc["result"]["probeFailures"], [])
        devices = {d["name"]: d for d in doc["vulkan"]["devices"]}
        self.assertEqual(sorted(devices), ["Fake GeForce", "Fake Iris"])
        self.assertEqual(devices["Fake GeForce"]["driverVersion"]["text"], "531.41.0.0")
        self.assertEqual(devices["Fake Iris"]["type"], "integratedGpu")
        self.assertEqual(devices["Fake GeForce"]["apiVersion"]["text"], "1.3.0")

    def test_vulkan_probe_that_crashes_is_listed(self):
        r = self.run_with_driver([test_vulkan.NVIDIA], env=test_isolation.crash_as_signal(),
                                 die={"at": "vkCreateInstance", "how": "crash", "exitCode": 7})
        doc = self.document_of(r)
        self.assert_agrees(r, doc)
        cause = re.search(r"error: The Vulkan probe ended abnormally \((.*)\) !", r.report).group(1)
        self.assertEqual(doc["result"]["probeFailures"], [{"stage": "vulkan", "cause": cause}])
        self.assertIn("ProbeFailed", doc["result"]["bits"])
        self.assertFalse(doc["vulkan"]["complete"])

    def test_failing_condition_and_settings_sources(self):
        # One feature off: every condition is listed, exactly that one failed and decisive; the
        # report names no condition. A settings file with two keys: those come from the file.
        off = dict(test_vulkan.NVIDIA, features={"wideLines": False})
        r = self.run_with_driver([off], ini="[tervask]\nversion=3\nAllow VK Intel=1\n")
        doc = self.document_of(r)
        self.assert_agrees(r, doc)
        device = doc["vulkan"]["devices"][0]
        # The capability conditions come first; the driver check (no NVIDIA adapter on this
        # machine) and the rest follow them.
        names = [c["check"] for c in device["checks"]]
        conditions = device["checks"][:names.index("driverAdapter")]
        self.assertEqual([c["check"] for c in conditions if not c["passed"]], ["wideLines"])
        self.assertEqual(device["decisive"], "wideLines")
        self.assertIn("swapchain", [c["check"] for c in device["checks"]])
        self.assertFalse(device["verdict"]["supported"])
        self.assertEqual(device["driverCheck"]["check"], "driver")
        self.assertEqual(device["memoryCheck"]["detail"]["grade"], "sufficient")
        self.assertEqual(device["memoryCheck"]["heap"], 0)
        values = doc["settings"]["values"]
        self.assertEqual(doc["settings"]["file"]["state"], "read")
        self.assertEqual(values["allowVkIntel"], {"key": "Allow VK Intel", "value": True, "source": "file"})
        self.assertEqual(values["version"]["source"], "file")
        self.assertEqual(values["allowVkNvidia"]["source"], "default")

    def test_document_never_lands_in_a_planted_link(self):
        # A shared folder where someone planted links under the document's coming names: the
        # report is written, the document is not, and what the links point at is untouched.
        baseline = self.run_tervask()
        computer = test_run.NAME.match(baseline.report_name).group(1)
        folder = self.make_dirs()[1]
        secret = os.path.join(os.path.dirname(folder), "secret")
        with open(secret, "wb") as f:
            f.write(b"not for the run")
        links = [os.path.join(folder, name[:-len(".txt")] + ".json") for name in test_files.report_names(computer)]
        for link in links:
            os.symlink(secret, link)
        r = self.run_tervask(cwd=folder)
        self.assertIsNotNone(r.report)
        with open(secret, "rb") as f:
            self.assertEqual(f.read(), b"not for the run")
        self.assertTrue(all(os.path.islink(link) for link in links))
        self.assertEqual(sorted(os.listdir(folder)), sorted([r.report_name] + [os.path.basename(p) for p in links]))

    def test_json_argument_writes_one_line_and_no_file(self):
        filed = self.run_with_driver([test_vulkan.NVIDIA])
        r = self.run_json_line([test_vulkan.NVIDIA])
        self.assertEqual(glob.glob(os.path.join(r.workdir, "tervask_*")), [])
        raw = r.stdout.encode("latin-1")
        self.assertTrue(raw.endswith(b"\n") and raw.count(b"\n") == 1, raw[-300:])
        doc = self.validate(raw)
        expected = self.document_of(filed)
        # Each run has a folder of its own for the program and its settings.
        for key in ("startedAt", "durationMs"):
            del doc[key], expected[key]
        del doc["settings"]["file"]["path"], expected["settings"]["file"]["path"]
        self.assertEqual(doc, expected)

    def test_hostile_driver_strings_give_a_valid_document(self):
        hostile = dict(test_vulkan.NVIDIA, name=HOSTILE, nameLatin1=True)
        env = test_opengl.mesa_as_nvidia("4.6")
        env["force_gl_renderer"] = os.fsdecode(HOSTILE.encode("latin-1"))
        r = self.run_with_driver([hostile], env=env)
        doc = self.document_of(r)
        self.assert_agrees(r, doc)
        readable = 'Bad "quoted" \\ back\x01\t\x1f end \ufffd\ufffd'
        self.assertEqual([d["name"] for d in doc["vulkan"]["devices"]], [readable])
        self.assertEqual(doc["opengl"]["renderer"], readable)


class NativeRecord(RecordChecks, harness.NativeCase):
    host_surfaces = ["VK_KHR_xcb_surface", "VK_KHR_xlib_surface"]
    os_name = "linux"

    def check_exit_code(self, r, mask):
        self.assertEqual(r.exit_code, mask & 0xFF)

    def run_json_line(self, devices):
        return self.run_with_driver(devices, args=["--json"])


class WindowsRecord(RecordChecks, harness.WindowsCase):
    host_surfaces = ["VK_KHR_xlib_surface"]
    os_name = "windows"

    def check_exit_code(self, r, mask):
        self.assertEqual(r.exit_code, mask)

    def run_json_line(self, devices):
        # Started by Wine directly with its standard output a pipe, as a management agent
        # starts a program and reads its output.
        def start(exe, args, env, cwd):
            env = harness.wine_env(env, self.wineprefix)
            harness._ensure_wineprefix(env)
            proc = subprocess.run(["wine", exe] + args, env=env, cwd=cwd, capture_output=True,
                                  timeout=harness.RUN_TIMEOUT)
            return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")
        self.start = start
        try:
            return self.run_with_driver(devices, args=["--json"])
        finally:
            del self.start


if __name__ == "__main__":
    unittest.main()
