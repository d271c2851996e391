"""The run as a whole: report destination and name, header and settings lines, verdict,
return value and exit code, and the rewritten settings file."""

import datetime
import os
import re
import unittest

import harness

SETTINGS_LINES = (
    "Reading config file...\n"
    "version = 3\nAllow GL NVIDIA = 1\nAllow GL AMD = 1\nAllow GL Intel = 0\n"
    "Allow VK NVIDIA = 1\nAllow VK AMD = 1\nAllow VK Intel = 0\n"
    "GL NV driver date = 20211026\nGL AMD driver date = 20211203\nGL Intel driver date = 20210820\n"
    "VK NV driver date = 20220210\nVK AMD driver date = 20220428\nVK Intel driver date = 20220601\n\n")

DEFAULTS = {
    "version": "3", "allow gl nvidia": "1", "allow gl amd": "1", "allow gl intel": "0",
    "allow vk nvidia": "1", "allow vk amd": "1", "allow vk intel": "0",
    "gl nv driver date": "20211026", "gl amd driver date": "20211203", "gl intel driver date": "20210820",
    "vk nv driver date": "20220210", "vk amd driver date": "20220428", "vk intel driver date": "20220601",
}

NAME = re.compile(r"^tervask_(.+)_(\d{4})-(\d{1,2})-(\d{1,2})_(\d{2})(\d{2})\.txt$")


def unwritable_folder(test):
    """A folder the run can't create files in, also for root."""
    if os.geteuid() == 0:
        return "/proc"
    path = test.make_dirs()[1]
    os.chmod(path, 0o555)
    test.addCleanup(os.chmod, path, 0o755)
    return path


class RunChecks:
    """Checks shared by the native program and the Windows program."""

    computer_name = None

    def test_dated_report_and_rewritten_settings(self):
        before = datetime.datetime.now().replace(second=0, microsecond=0)
        r = self.run_tervask()
        after = datetime.datetime.now()
        self.assertEqual(len(r.report_names), 1, r.report_names)
        m = NAME.match(r.report_name)
        self.assertIsNotNone(m, r.report_name)
        if self.computer_name:
            self.assertEqual(m.group(1).lower(), self.computer_name.lower())
        stamp = datetime.datetime(*(int(g) for g in m.groups()[1:]))
        self.assertTrue(before <= stamp <= after, (before, stamp, after))
        # Month and day are unpadded, hour and minute two digits each.
        self.assertEqual(r.report_name, "tervask_%s_%d-%d-%d_%02d%02d.txt" % (
            m.group(1), stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute))

        self.assertTrue(r.report.startswith("OpenGL and Vulkan test application version: 5.0\n\n" + SETTINGS_LINES
                                            + "Adapters test ...\n\n"), r.report[:800])
        verdict = re.search(r"\n\*\*\* (No supported|Supported) graphics card detected ! \*\*\*\n"
                            r"return value: (0x[0-9a-f]+|0)\n$", r.report)
        self.assertIsNotNone(verdict, r.report[-400:])
        self.assertEqual(verdict.group(1) == "Supported", bool(r.return_value & 0x707))
        self.check_exit_code(r)
        self.assertEqual(r.ini_values(), DEFAULTS)
        self.check_line_ends(r)

    def test_one_argument_sends_the_report_to_the_null_device(self):
        dated = self.run_tervask()
        for args in (["-1"], ["x", "y"], ["x", "y", "-1"]):
            r = self.run_tervask(args=args)
            self.assertEqual(r.report_names, [], args)
            self.assertEqual(r.exit_code, dated.exit_code, args)
            self.assertEqual(r.ini_values(), DEFAULTS)
        r = self.run_tervask(args=["a", "b-1c"])
        self.assertEqual(len(r.report_names), 1)

    def test_unwritable_folder_loses_only_the_report(self):
        dated = self.run_tervask()
        r = self.run_tervask(cwd=unwritable_folder(self))
        self.assertEqual(r.report_names, [])
        self.assertEqual(r.exit_code, dated.exit_code)
        self.assertEqual(r.ini_values(), DEFAULTS)

    def test_settings_file_of_another_version_is_replaced(self):
        r = self.run_tervask(ini="[tervask]\nversion=2\nAllow GL Intel=1\n[other]\nkey=value\n")
        self.assertIn("Reading config file...\nversion = 2\nWrong version, expected: 3, current version is 2 \n\n"
                      "Adapters test ...", r.report)
        self.assertEqual(r.ini_values(), DEFAULTS)
        self.assertNotIn("[other]", r.ini)

    def test_settings_are_read_and_kept(self):
        r = self.run_tervask(ini="; lab policy\n[tervask]\nversion=03\nAllow VK Intel=yes\n"
                                 "GL NV driver date=2022-01-01\n[other]\nkey=value\n")
        self.assertIn("version = 03\n", r.report)
        self.assertIn("Allow VK Intel = yes\n", r.report)
        self.assertIn("GL NV driver date = 2022-01-01\n", r.report)
        values = r.ini_values()
        self.assertEqual(values["version"], "3")
        self.assertEqual(values["allow vk intel"], "1")
        self.assertEqual(values["gl nv driver date"], "2022")
        self.assertIn("; lab policy", r.ini)
        self.assertIn("[other]\nkey=value", r.ini)


class NativeRun(RunChecks, harness.NativeCase):
    computer_name = harness.short_host_name()

    def check_exit_code(self, r):
        # A POSIX exit status keeps the low 8 bits of the mask.
        self.assertEqual(r.exit_code, r.return_value & 0xFF)

    def check_line_ends(self, r):
        self.assertNotIn(b"\r\n", r.report_bytes)

    def test_ssh_session_is_a_remote_session(self):
        local = self.run_tervask()
        r = self.run_tervask(env={"SSH_CONNECTION": "192.0.2.1 50000 192.0.2.2 22"})
        self.assertIn("Adapters test ...\n\nRemote session detected \n", r.report)
        self.assertNotIn("Remote session detected", local.report)


class WindowsRun(RunChecks, harness.WindowsCase):

    def check_exit_code(self, r):
        # The launcher sees the full 32-bit mask, as an installer does.
        self.assertEqual(r.exit_code, r.return_value)

    def check_line_ends(self, r):
        self.assertEqual(r.report_bytes.count(b"\n"), r.report_bytes.count(b"\r\n"))
        self.assertIn(b"\r\n", r.report_bytes)


if __name__ == "__main__":
    unittest.main()
