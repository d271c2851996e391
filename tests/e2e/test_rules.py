"""The rules file beside the program (docs/rules.md), through the real program: each condition
matching and not, unknown facts, each action, the first reject among several warns, a reject
that says no driver update helps, the OpenGL and the Vulkan stage, and each kind of file that
can't be used. Every run's record is checked against docs/record.schema.json.

Vulkan runs through the fake driver. Natively this machine has no display controller, so a
device's driver date is unknown; under Wine the one NVIDIA controller of Wine's WMI gives the
date 20220118 and the OpenGL driver check runs on it (Mesa presenting itself as NVIDIA). The
native OpenGL driver check runs on a fixture machine (test_gpu_choice.py: root, a private
mount namespace, stand-in libGL and NVML).
"""

import json
import os
import subprocess
import unittest

import harness
import test_gpu_choice as gpu
import test_opengl as gl
import test_record as record
import test_vulkan as vulkan


def rules_file(*rules):
    return json.dumps({"schema": "tervask-rules/1", "rules": list(rules)}, indent=1)


def rule(rule_id, api, action, reason, **conditions):
    r = {"id": rule_id, "api": api, "action": action, "reason": reason}
    r.update(conditions)
    return r


DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")
EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "rules",
                       "tervask.rules.json")

THIS_OS = "linux" if harness.MODE == "native" else "windows"
OTHER_OS = "windows" if harness.MODE == "native" else "linux"

# A Kepler card: its driver branch ends below what the Vulkan driver check asks for.
KEPLER = vulkan.device(0x10DE, "NVIDIA GeForce GTX 660", vulkan.nvidia_version(474, 44), deviceID=0x11C0)


def warn_line(rule_id, reason):
    return "warning: %s (rule %s)\n" % (reason, rule_id)


def reject_line(rule_id, reason):
    return "error: The driver is blocked: %s (rule %s) !\n" % (reason, rule_id)


def unusable_line(cause):
    return "error: The rules file can't be used (%s) !\n" % cause


def driver_rules(doc_checks):
    """The driverRule checks of a check list: (id, action, passed)."""
    return [(c["detail"]["rule"]["id"], c["detail"]["rule"]["action"], c["passed"])
            for c in doc_checks if c["check"] == "driverRule"]


class RuleChecks:
    """Cases shared by the native and the Windows program."""

    host_surfaces = None
    validate = record.RecordChecks.validate
    document_of = record.RecordChecks.document_of
    # The lines the driver check of KEPLER ends with on this host, and whether the driver date
    # is known there.
    kepler_driver_lines = None
    date_known = None

    def run_rules(self, devices, rules=None, ini=None, env=None):
        profile = {"instanceExtensions": ["VK_KHR_surface"] + self.host_surfaces
                   + ["VK_KHR_get_physical_device_properties2"], "devices": devices}
        run_env = vulkan.fake_driver_env(self, profile)
        run_env.update(env or {})
        r = self.run_tervask(env=run_env, ini=ini, rules=rules)
        self.assertIsNotNone(r.report, r.stderr[-2000:])
        self.check_exit_code(r)
        doc = self.document_of(r)
        self.assertEqual(doc["result"]["mask"], r.return_value)
        return r, doc

    def test_vulkan_conditions_actions_and_the_first_reject(self):
        date = {"from": 20220118, "to": 20220118}
        rules = [
            rule("os", "vulkan", "warn", "os matches", os=THIS_OS),
            rule("os-not", "vulkan", "warn", "other os", os=OTHER_OS),
            rule("vendor", "vulkan", "warn", "vendor matches", vendor="nvidia"),
            rule("vendor-not", "vulkan", "warn", "other vendor", vendor="amd"),
            rule("ids", "vulkan", "warn", "device matches", vendor="nvidia", deviceIds=["0x1180", "0x11C0"]),
            rule("ids-not", "vulkan", "warn", "other device", vendor="nvidia", deviceIds=["0x1180"]),
            rule("version", "vulkan", "warn", "version matches", driverVersion={"from": "474", "to": "474.44"}),
            rule("version-not", "vulkan", "warn", "other version", driverVersion={"from": "474.44.0.1"}),
            rule("name", "vulkan", "warn", "name matches", name="gtx 660"),
            rule("name-not", "vulkan", "warn", "other name", name="RTX"),
            rule("date", "vulkan", "warn", "date matches", driverDate=date),
            rule("date-not", "vulkan", "warn", "other date", driverDate={"to": 20220117}),
            rule("kepler", "vulkan", "reject", "this GPU is too old", vendor="nvidia", deviceIds=["0x11c0"],
                 driverUpdateHelps=False, advice="Use a newer GPU."),
            rule("second", "vulkan", "reject", "not shown", vendor="nvidia"),
            rule("after", "vulkan", "warn", "warned after the reject", vendor="nvidia"),
            rule("gl", "opengl", "warn", "an OpenGL rule", vendor="nvidia"),
        ]
        r, doc = self.run_rules([KEPLER], rules_file(*rules))
        expected = [warn_line("os", "os matches"), warn_line("vendor", "vendor matches"),
                    warn_line("ids", "device matches"), warn_line("version", "version matches"),
                    warn_line("name", "name matches")]
        if self.date_known:
            expected.append(warn_line("date", "date matches"))
        expected += [reject_line("kepler", "this GPU is too old"), "advice: Use a newer GPU.\n",
                     warn_line("after", "warned after the reject")]
        section = vulkan.vulkan_section(r.report)
        self.assertIn("Check driver version...\n" + self.kepler_driver_lines + "".join(expected)
                      + "Check memory...\nHeap 0 size: 8192 MB\nMemory OK\n* The device is NOT supported\n"
                      "\nSupportedVendors: 0x2000 ( )\n", section)
        self.assertNotIn("Driver update could help", r.report)
        self.assertNotIn("rule gl)", r.report)
        self.assertEqual(r.return_value & (vulkan.VK_BITS | vulkan.LOW_MEMORY), 0x2000)

        device = doc["vulkan"]["devices"][0]
        names = [c["check"] for c in device["checks"]]
        self.assertEqual(names[names.index("driverRule") - 1], self.kepler_last_check)
        self.assertEqual(names[len(names) - 1 - names[::-1].index("driverRule") + 1], "driver")
        hits = driver_rules(device["checks"])
        self.assertEqual(hits[-2:], [("kepler", "reject", False), ("after", "warn", True)])
        self.assertEqual(len(hits), len(expected) - 1)
        kepler = [c for c in device["checks"] if c["check"] == "driverRule"][-2]["detail"]["rule"]
        self.assertEqual(kepler, {"id": "kepler", "action": "reject", "reason": "this GPU is too old",
                                  "advice": "Use a newer GPU."})
        self.assertFalse(device["verdict"]["driverUpdate"])
        self.assertEqual(doc["rules"]["state"], "read")
        self.assertEqual(doc["rules"]["count"], len(rules))
        self.assertIsNone(doc["rules"]["cause"])
        self.assertTrue(doc["rules"]["path"].endswith(".rules.json"), doc["rules"]["path"])

    def test_reject_where_an_update_helps(self):
        rules = rules_file(rule("kepler", "vulkan", "reject", "too old", vendor="nvidia", deviceIds=["0x11c0"]))
        r, doc = self.run_rules([KEPLER], rules)
        self.assertIn(reject_line("kepler", "too old") + "Check memory...\n", r.report)
        self.assertIn("* The device is NOT supported\n* Driver update could help\n", r.report)
        self.assertEqual(r.return_value & (vulkan.VK_BITS | vulkan.LOW_MEMORY), 0x3000)

    def test_example_file(self):
        with open(EXAMPLE, "rb") as f:
            example = f.read()
        check = ("import json, sys, jsonschema\n"
                 "jsonschema.Draft202012Validator(json.load(open(sys.argv[1]))).validate(json.load(open(sys.argv[2])))\n")
        proc = subprocess.run(["/usr/bin/python3", "-c", check, os.path.join(DOCS, "rules.schema.json"), EXAMPLE],
                              capture_output=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode()[-2000:])
        r, doc = self.run_rules([KEPLER], example)
        self.assertEqual((doc["rules"]["state"], doc["rules"]["count"]), ("read", 4))
        self.assertIn(reject_line("example-kepler-vulkan", "Example: this GPU's last driver (R470 branch) is older "
                                  "than our Vulkan renderer needs"), r.report)
        self.assertNotIn("Driver update could help", r.report)

    def test_unusable_files_change_nothing_else(self):
        base = rule("a", "vulkan", "reject", "r", vendor="nvidia")
        cases = [
            ("folder", None, "can't be read"),
            ("too big", b" " * (1 << 20) + b"{}", "larger than 1 MiB"),
            ("not json", b"{\"schema\": ", "not JSON: syntax error at byte 12"),
            ("number out of range", b"{\"schema\": \"tervask-rules/1\", \"rules\": [1E999]}",
             "not JSON: number out of range at byte 45"),
            ("schema", json.dumps({"schema": "tervask-rules/0", "rules": []}), "schema: not \"tervask-rules/1\""),
            ("unknown key", rules_file(dict(base, colour="red")), "rules[0].colour: unknown key"),
            ("bad value", rules_file(dict(base, driverVersion={"from": "531.x"})),
             "rules[0].driverVersion.from: not a version of 1 to 4 dotted decimal numbers"),
            ("duplicate id", rules_file(base, dict(base, vendor="amd")), "rules[1].id: \"a\" given before"),
        ]
        plain, plain_doc = self.run_rules([KEPLER])
        self.assertNotIn("rules", plain_doc)
        self.assertNotIn("rules file", plain.report)
        for what, content, cause in cases:
            with self.subTest(what=what):
                r = self.run_unusable([KEPLER], content)
                doc = self.document_of(r)
                self.assertEqual(r.report.count(unusable_line(cause)), 1, r.report[:1500])
                self.assertIn("\n\n" + unusable_line(cause) + "Adapters test ...\n", r.report)
                self.assertEqual(r.return_value, plain.return_value)
                self.assertEqual(doc["rules"], {"path": doc["rules"]["path"], "state": "invalid", "cause": cause,
                                                "count": 0})
                self.assertNotIn("blocked", r.report)

    def run_unusable(self, devices, content):
        """A run with this rules file (None: a folder in its place); the file is left as it was."""
        profile = {"instanceExtensions": ["VK_KHR_surface"] + self.host_surfaces
                   + ["VK_KHR_get_physical_device_properties2"], "devices": devices}
        env = vulkan.fake_driver_env(self, profile)
        if content is not None:
            r = self.run_tervask(env=env, rules=content)
            path = os.path.join(r.bindir, os.path.splitext(os.path.basename(harness.BIN))[0] + ".rules.json")
            with open(path, "rb") as f:
                self.assertEqual(f.read(), content.encode() if isinstance(content, str) else content)
        else:
            original = self.make_dirs

            def with_folder():
                bindir, workdir = original()
                os.makedirs(os.path.join(bindir, os.path.splitext(os.path.basename(harness.BIN))[0] + ".rules.json"))
                return bindir, workdir
            self.make_dirs = with_folder
            try:
                r = self.run_tervask(env=env)
            finally:
                self.make_dirs = original
        self.assertIsNotNone(r.report, r.stderr[-2000:])
        self.check_exit_code(r)
        return r


class NativeRules(RuleChecks, harness.NativeCase):
    host_surfaces = ["VK_KHR_xcb_surface", "VK_KHR_xlib_surface"]
    kepler_driver_lines = "error: Adapter info not found !\n"
    kepler_last_check = "driverAdapter"
    date_known = False

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        harness.skip_on_a_display_controller()

    def check_exit_code(self, r):
        self.assertEqual(r.exit_code, r.return_value & 0xFF)


class WindowsRules(RuleChecks, harness.WindowsCase):
    host_surfaces = ["VK_KHR_xlib_surface"]
    # Wine's controller is dated 20220118, and 474.44 is below 511.79.
    kepler_driver_lines = "error: wrong driver version !\n"
    kepler_last_check = "driverVersion"
    date_known = True

    def check_exit_code(self, r):
        self.assertEqual(r.exit_code, r.return_value)

    def test_opengl_reject_after_the_passed_and_the_failed_date(self):
        # Wine's NVIDIA controller keeps the system's version form 30.0.14023.3004 in the report;
        # rules compare it in NVIDIA's numbering, 330.4.
        rules = rules_file(
            rule("warned", "opengl", "warn", "known slow path", name="GTX 1080"),
            rule("nv330", "opengl", "reject", "this driver breaks our renderer", vendor="nvidia",
                 deviceIds=["0x1B80"], driverVersion={"from": "330.4", "to": "330.4"}, advice="Install 531.41."),
            rule("nv331", "opengl", "reject", "not shown", driverVersion={"from": "331"}))
        lines = (warn_line("warned", "known slow path") + reject_line("nv330", "this driver breaks our renderer")
                 + "advice: Install 531.41.\n")
        for ini, required, outcome in ((None, 20211026, "OK\n"),
                                       ("[tervask]\r\nversion=3\r\nGL NV driver date=20230101\r\n", 20230101,
                                        "Failed !\n")):
            with self.subTest(required=required):
                r = self.run_tervask(env=gl.mesa_as_nvidia("4.6"), ini=ini, rules=rules)
                self.assertIsNotNone(r.report, r.stderr[-2000:])
                self.check_exit_code(r)
                self.assertIn("Checking driver date 20220118 (required %d)...%s%s\n* OpenGL is NOT supported !\n"
                              % (required, outcome, lines), r.report)
                self.assertEqual(r.return_value & gl.GL_BITS, 0x10)
                doc = self.document_of(r)
                names = [c["check"] for c in doc["opengl"]["checks"]]
                self.assertEqual(names, ["memory", "version", "driverDate", "driverRule", "driverRule",
                                         "vendorAllowed"])
                self.assertEqual(driver_rules(doc["opengl"]["checks"]),
                                 [("warned", "warn", True), ("nv330", "reject", False)])


class FixtureRules(gpu.FixtureMachine):
    """The OpenGL driver check on a fixture laptop (an active Intel adapter, NVIDIA's driver
    rendering): a reject after the passed and the failed date, with low memory and in a remote
    session, and a Vulkan reject of a device whose driver check passed."""

    tree = "nvidia_intel_laptop"
    validate = record.RecordChecks.validate
    document_of = record.RecordChecks.document_of

    GL = {"VENDOR": "NVIDIA Corporation", "RENDERER": "NVIDIA GeForce RTX 4060 Laptop GPU/PCIe/SSE2",
          "VERSION": "4.6.0 NVIDIA 550.54.14", "RENDERER_IDS": "10de:28e0"}
    DEVICES = [vulkan.device(0x8086, "Intel(R) Graphics (RPL-P)", 1, deviceType=1, deviceID=0xA7A0,
                             extensions=gpu.PCI_BUS_INFO, pciBusInfo="0000:00:02.0"),
               vulkan.device(0x10DE, "NVIDIA GeForce RTX 4060 Laptop GPU", vulkan.nvidia_version(550, 54),
                             deviceID=0x28E0, extensions=gpu.PCI_BUS_INFO, pciBusInfo="0000:01:00.0")]

    def run_tervask(self, env=None, **kwargs):
        extra = dict(env or {})
        extra.update(self.extra_env)
        return super().run_tervask(env=extra, ini=self.ini, rules=self.rules, **kwargs)

    def run_with(self, rules, nvml="0000:01:00.0:8192:0", ini=None, env=None):
        self.rules, self.ini, self.extra_env = rules, ini, env or {}
        return self.run_machine(self.GL, self.DEVICES, nvml=nvml)

    def test_opengl_reject_drops_every_earlier_bit(self):
        rules = rules_file(
            rule("ada", "opengl", "warn", "watch this one", vendor="nvidia", deviceIds=["0x28e0"]),
            rule("nv550", "opengl", "reject", "this driver breaks our renderer", vendor="nvidia",
                 driverVersion={"from": "550.54", "to": "550.54.14"}, driverDate={"from": 20240101}),
            rule("vk550", "vulkan", "reject", "Vulkan too", vendor="nvidia", name="rtx 4060"))
        gl_lines = (warn_line("ada", "watch this one") + reject_line("nv550", "this driver breaks our renderer")
                    + "\n* OpenGL is NOT supported !\n")
        cases = [
            ("passed date", {}, None, "0000:01:00.0:8192:0", "OK\n", 0x10),
            ("failed date", {}, "[tervask]\nversion=3\nGL NV driver date=20250101\n", "0000:01:00.0:8192:0",
             "Failed !\n", 0x10),
            ("low memory", {}, None, "0000:01:00.0:3000:0", "OK\n", 0x10 | 0x10000),
            ("remote session", {"SSH_CONNECTION": "192.0.2.1 50000 192.0.2.2 22"}, None, "0000:01:00.0:8192:0",
             "OK\n", 0x10),
        ]
        for what, env, ini, nvml, outcome, gl_bits in cases:
            with self.subTest(what=what):
                r = self.run_with(rules, nvml=nvml, ini=ini, env=env)
                self.assertIn("...%s%s" % (outcome, gl_lines), r.report)
                self.assertNotIn("Dynamic switchable graphics detected", r.report)
                self.assertIn("Checking driver date 20240222 (required 20220210)...OK\n"
                              + reject_line("vk550", "Vulkan too") + "Check memory...\n", r.report)
                # The Intel device is not allowed; the NVIDIA one is rejected, an update may help.
                self.assertEqual(r.return_value, gl_bits | 0x1000 | 0x2000)
                if env:
                    self.assertIn("Remote session detected \n", r.report)
                doc = self.document_of(r)
                self.assertEqual(doc["result"]["mask"], r.return_value)
                self.assertEqual(driver_rules(doc["opengl"]["checks"]),
                                 [("ada", "warn", True), ("nv550", "reject", False)])

    def test_conditions_that_do_not_hold_change_nothing(self):
        rules = rules_file(
            rule("older", "opengl", "reject", "x", vendor="nvidia", driverVersion={"to": "550.54.13"}),
            rule("amd", "opengl", "reject", "x", vendor="amd"),
            rule("win", "opengl", "reject", "x", os="windows"),
            rule("vk-date", "vulkan", "reject", "x", vendor="nvidia", driverDate={"to": 20240221}))
        r = self.run_with(rules)
        self.assertEqual(r.return_value, 0x1 | 0x20 | 0x100 | 0x2000)
        self.assertNotIn("(rule ", r.report)


if __name__ == "__main__":
    unittest.main()
