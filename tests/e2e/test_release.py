"""The release in dist/ as scripts/release.sh writes it (scripts/test.sh runs it before the tests):
the archives' entries, modes, owners and times, the checksums, the stripped programs and their
debug links, the version resource, and the archived program giving the same report and mask as
the build tree's.
"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest
import zipfile
import zlib

import harness
import test_opengl
import test_vulkan

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DIST = os.path.join(ROOT, "dist")

with open(os.path.join(ROOT, "CMakeLists.txt")) as _f:
    VERSION = re.search(r"^project\(tervask VERSION ([0-9.]+) ", _f.read(), re.M).group(1)

TEXTS = ["LICENSE", "README.txt", "THIRD_PARTY_NOTICES.txt"]


def commit_time():
    proc = subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=ROOT, capture_output=True, text=True)
    return int(proc.stdout.strip()) if proc.returncode == 0 and proc.stdout.strip() else None


class Release:
    """Checks shared by both archives; subclasses name the platform and read the archive."""

    platform = None
    program = None
    tools = ""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.stem = "tervask-%s-%s-x64" % (VERSION, cls.platform)
        cls.archive = os.path.join(DIST, cls.stem + cls.extension)
        cls.debug = os.path.join(DIST, cls.stem + ".debug")
        if not os.path.exists(cls.archive):
            raise unittest.SkipTest("no release in dist/: run scripts/release.sh")
        cls.folder = tempfile.mkdtemp(prefix="tervask-release-")
        cls.entries = cls.read_entries()
        cls.extract(cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)
        super().tearDownClass()

    def path(self, name):
        return os.path.join(self.folder, self.stem, name)

    def test_entries_sorted_with_fixed_modes_owners_and_times(self):
        names = [e["name"] for e in self.entries]
        expected = sorted(self.stem + "/" + n for n in TEXTS + [self.program])
        self.assertEqual([n for n in names if not n.endswith("/")], expected)
        self.assertEqual(names, sorted(names))
        epoch = commit_time()
        for e in self.entries:
            with self.subTest(entry=e["name"]):
                if e["name"].endswith("/"):
                    self.assertEqual(e["mode"], 0o755)
                else:
                    self.assertEqual(e["mode"], 0o755 if e["name"].endswith("/" + self.program) else 0o644)
                self.check_entry(e)
                if epoch is not None:
                    # zip keeps times in steps of two seconds.
                    self.assertLessEqual(abs(e["mtime"] - epoch), 1)

    def test_texts(self):
        with open(os.path.join(ROOT, "LICENSE"), "rb") as f:
            license_text = f.read()
        with open(self.path("LICENSE"), "rb") as f:
            self.assertEqual(f.read().replace(b"\r\n", b"\n"), license_text)
        self.assertIn(b"Copyright (c) tervask contributors", license_text)
        with open(self.path("README.txt"), "rb") as f:
            readme = f.read().decode("ascii")
        self.assertTrue(readme.startswith("tervask %s\r\n" % VERSION if self.crlf else "tervask %s\n" % VERSION))
        self.assertEqual("\r\n" in readme, self.crlf)
        self.assertNotIn("@VERSION@", readme)
        with open(self.path("THIRD_PARTY_NOTICES.txt"), "rb") as f:
            notices = f.read().decode("ascii")
        for name in ("Vulkan-Hpp", "Apache License", "winpthreads", "GCC RUNTIME LIBRARY EXCEPTION"):
            self.assertIn(name, notices)

    def test_checksums(self):
        with open(os.path.join(DIST, "SHA256SUMS")) as f:
            sums = dict(reversed(line.split()) for line in f if line.strip())
        for name in (os.path.basename(self.archive), os.path.basename(self.debug)):
            with self.subTest(file=name):
                with open(os.path.join(DIST, name), "rb") as f:
                    self.assertEqual(sums.get(name), hashlib.sha256(f.read()).hexdigest())

    def test_stripped_and_linked_to_its_debug_file(self):
        program = self.path(self.program)
        sections = subprocess.run([self.tools + "objdump", "-h", program], capture_output=True, text=True,
                                  check=True).stdout
        self.assertNotIn(".debug_", sections)
        self.assertIn(".gnu_debuglink", sections)
        debug_sections = subprocess.run([self.tools + "objdump", "-h", self.debug], capture_output=True, text=True,
                                         check=True).stdout
        self.assertIn(".debug_info", debug_sections)
        with tempfile.TemporaryDirectory() as scratch:
            link = os.path.join(scratch, "link")
            subprocess.run([self.tools + "objcopy", "--dump-section", ".gnu_debuglink=" + link, program, os.path.join(scratch, "copy")],
                           check=True, capture_output=True)
            with open(link, "rb") as f:
                content = f.read()
        name = content[:content.index(b"\0")].decode()
        crc = int.from_bytes(content[-4:], "little")
        self.assertEqual(name, os.path.basename(self.debug))
        with open(self.debug, "rb") as f:
            self.assertEqual(crc, zlib.crc32(f.read()))

    def test_same_report_and_mask_as_the_build_tree(self):
        with open(harness.BIN, "rb") as f:
            if b"__asan_init" in f.read():
                # That build's fake Vulkan driver carries the sanitizer's runtime calls, which
                # only a program built with the sanitizer can load.
                self.skipTest("the sanitizer build's test driver does not load into the release program")
        env = test_opengl.mesa_as_nvidia("4.6")
        env.update(test_vulkan.fake_driver_env(self, {
            "instanceExtensions": ["VK_KHR_surface"] + self.host_surfaces + ["VK_KHR_get_physical_device_properties2"],
            "devices": [test_vulkan.NVIDIA]}))
        results = []
        for program in (harness.BIN, self.path(self.program)):
            bindir, workdir = self.make_dirs()
            exe = os.path.join(bindir, self.program)
            shutil.copy2(program, exe)
            run_env = harness._base_env(dict(env, DISPLAY=harness.x_display()))
            code, out, err = self.start(exe, [], run_env, workdir)
            results.append(harness.Result(code, workdir, bindir, "tervask.ini", out, err))
        built, archived = results
        self.assertIsNotNone(archived.return_value, archived.stderr[-2000:])
        self.assertEqual(archived.exit_code, built.exit_code)
        self.assertEqual(archived.report, built.report)


class NativeRelease(Release, harness.NativeCase):
    platform = "linux"
    program = "tervask"
    extension = ".tar.gz"
    crlf = False
    host_surfaces = ["VK_KHR_xcb_surface", "VK_KHR_xlib_surface"]

    @classmethod
    def read_entries(cls):
        with open(cls.archive, "rb") as f:
            header = f.read(10)
        # gzip -n: no name, no time in the header.
        assert header[3] & 0x08 == 0 and header[4:8] == b"\0\0\0\0", header
        with tarfile.open(cls.archive) as tar:
            return [{"name": m.name + ("/" if m.isdir() else ""), "mode": m.mode, "mtime": m.mtime,
                     "uid": m.uid, "gid": m.gid, "uname": m.uname, "gname": m.gname} for m in tar.getmembers()]

    @classmethod
    def extract(cls, folder):
        with tarfile.open(cls.archive) as tar:
            tar.extractall(folder)

    def check_entry(self, e):
        self.assertEqual((e["uid"], e["gid"], e["uname"], e["gname"]), (0, 0, "", ""))


class WindowsRelease(Release, harness.WindowsCase):
    platform = "windows"
    program = "tervask.exe"
    extension = ".zip"
    crlf = True
    tools = "x86_64-w64-mingw32-"
    host_surfaces = ["VK_KHR_xlib_surface"]

    @classmethod
    def read_entries(cls):
        import calendar
        with zipfile.ZipFile(cls.archive) as z:
            return [{"name": i.filename, "mode": (i.external_attr >> 16) & 0o7777, "extra": i.extra,
                     "system": i.create_system, "mtime": calendar.timegm(i.date_time + (0, 0, 0))}
                    for i in z.infolist()]

    @classmethod
    def extract(cls, folder):
        with zipfile.ZipFile(cls.archive) as z:
            z.extractall(folder)

    def check_entry(self, e):
        self.assertEqual((e["extra"], e["system"]), (b"", 3))

    def test_version_resource_and_no_time_stamp(self):
        # Debian's PE reader, with Debian's Python.
        script = ("import json, sys, pefile\n"
                  "pe = pefile.PE(sys.argv[1])\n"
                  "strings = {}\n"
                  "for info in pe.FileInfo[0]:\n"
                  "    for table in getattr(info, 'StringTable', []):\n"
                  "        strings.update({k.decode(): v.decode() for k, v in table.entries.items()})\n"
                  "fixed = pe.VS_FIXEDFILEINFO[0]\n"
                  "print(json.dumps({'strings': strings, 'time': pe.FILE_HEADER.TimeDateStamp,\n"
                  "                  'file': [fixed.FileVersionMS, fixed.FileVersionLS],\n"
                  "                  'product': [fixed.ProductVersionMS, fixed.ProductVersionLS]}))\n")
        proc = subprocess.run(["/usr/bin/python3", "-c", script, self.path(self.program)], capture_output=True,
                              text=True)
        if "No module named 'pefile'" in proc.stderr:
            self.skipTest("python3-pefile is not installed")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        info = json.loads(proc.stdout)
        major, minor, patch = (int(p) for p in VERSION.split("."))
        packed = [(major << 16) | minor, patch << 16]
        self.assertEqual(info["file"], packed)
        self.assertEqual(info["product"], packed)
        strings = info["strings"]
        self.assertEqual((strings.get("FileVersion"), strings.get("ProductVersion"), strings.get("ProductName")),
                         (VERSION, VERSION, "tervask"))
        self.assertTrue(strings.get("FileDescription"))
        self.assertIn("tervask contributors", strings.get("LegalCopyright", ""))
        self.assertEqual(info["time"], 0)


if __name__ == "__main__":
    unittest.main()
