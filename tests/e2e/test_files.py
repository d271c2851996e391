"""Files a run creates or reads in places other people reach: the report in a shared current
folder, the settings file beside the program (encodings, line ends, permissions, owners,
things that are not files, deep folders), and runs that share one settings file at once."""

import concurrent.futures
import datetime
import glob
import os
import pwd
import resource
import shutil
import stat
import subprocess
import tempfile
import unittest

import harness
import test_run

OTHER_USER = "tervask-e2e"
SECRET = b"root only\n"
# A collector that crashed or ran out of time.
PROBE_FAILED = 0x40000


def other_user():
    """A throwaway user for runs without root rights; the test is skipped without root."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root to run the program as another user")
    try:
        return pwd.getpwnam(OTHER_USER)
    except KeyError:
        # Another test process may create it at the same moment: look again either way.
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", OTHER_USER],
                       capture_output=True)
        return pwd.getpwnam(OTHER_USER)


def report_names(computer, minutes=3):
    """The report names of this minute and the next ones."""
    now = datetime.datetime.now()
    names = []
    for i in range(minutes):
        t = now + datetime.timedelta(minutes=i)
        names.append("tervask_%s_%d-%d-%d_%02d%02d.txt" % (computer, t.year, t.month, t.day, t.hour, t.minute))
    return names


class FileChecks:
    """Checks shared by the native program and the Windows program."""

    # Concurrent runs per round, and rounds.
    concurrent_runs = 20
    rounds = 5

    def env(self):
        return harness._base_env({"DISPLAY": harness.x_display()})

    def program_folder(self, ini=None):
        """A world-readable folder with a copy of the program and, optionally, its settings."""
        root = tempfile.mkdtemp(prefix="tervask-e2e-")
        self.addCleanup(shutil.rmtree, root, True)
        os.chmod(root, 0o755)
        bindir = os.path.join(root, "app")
        os.makedirs(bindir)
        exe = os.path.join(bindir, os.path.basename(harness.BIN))
        shutil.copy2(harness.BIN, exe)
        ini_path = os.path.splitext(exe)[0] + ".ini"
        if ini is not None:
            with open(ini_path, "wb") as f:
                f.write(ini)
        return root, exe, ini_path

    def test_report_never_lands_in_a_planted_file(self):
        baseline = self.run_tervask()
        computer = test_run.NAME.match(baseline.report_name).group(1)
        plants = {"symbolic link": lambda name, target: os.symlink(target, name),
                  "hard link": lambda name, target: os.link(target, name)}
        plants.update(self.native_plants())
        for what, plant in plants.items():
            with self.subTest(what):
                root, exe, ini_path = self.program_folder()
                secret = os.path.join(root, "secret")
                with open(secret, "wb") as f:
                    f.write(SECRET)
                os.chmod(secret, 0o600)
                shared = os.path.join(root, "shared")
                os.makedirs(shared)
                os.chmod(shared, 0o1777)
                planted = [os.path.join(shared, n) for n in report_names(computer)]
                for name in planted:
                    plant(name, secret)
                before = [os.lstat(p) for p in planted]
                code, _, _ = self.start(exe, [], self.env(), shared)
                with open(secret, "rb") as f:
                    self.assertEqual(f.read(), SECRET)
                self.assertEqual(stat.S_IMODE(os.stat(secret).st_mode), 0o600)
                for name, old in zip(planted, before):
                    now = os.lstat(name)
                    self.assertEqual((now.st_mode, now.st_ino, now.st_size), (old.st_mode, old.st_ino, old.st_size))
                self.assertEqual(sorted(os.listdir(shared)), sorted(os.path.basename(p) for p in planted))
                # Only the report is lost: same exit code, settings saved as always.
                self.assertEqual(code, baseline.exit_code)
                with open(ini_path, "rb") as f:
                    self.assertIn(b"VK Intel driver date=20220601", f.read())

    def test_own_report_of_the_same_minute_is_replaced(self):
        baseline = self.run_tervask()
        computer = test_run.NAME.match(baseline.report_name).group(1)
        old = b"an older report that is longer than the new one\n" * 200
        r = self.run_tervask(files={n: old for n in report_names(computer)})
        written = [n for n in r.report_names if os.path.getsize(os.path.join(r.workdir, n)) != len(old)]
        self.assertEqual(len(written), 1, r.report_names)
        with open(os.path.join(r.workdir, written[0]), "rb") as f:
            report = f.read().replace(b"\r\n", b"\n").decode("latin-1")
        self.assertTrue(report.startswith("OpenGL and Vulkan test application version: 5.0\n\n" + test_run.SETTINGS_LINES))
        self.assertNotIn("an older report", report)
        self.assertEqual(r.exit_code, baseline.exit_code)

    @harness.whole_machine
    def test_concurrent_runs_leave_a_whole_file(self):
        # A large section makes every write of the file long, so that unserialised writers
        # overlap.
        custom = (b"; installer policy\r\n[other]\r\nname=lab\r\n; keep this comment\r\n"
                  b"[tervask]\r\nversion=3\r\nAllow VK Intel=1\r\nnote=kept\r\n\r\n[more]\r\n"
                  + b"".join(b"key%d=value %d\r\n" % (i, i) for i in range(3000)))
        root, exe, ini_path = self.program_folder(custom)
        work = os.path.join(root, "work")
        os.makedirs(work)
        env = self.env()
        # One run alone gives the file every run must leave.
        code, _, _ = self.start(exe, ["x"], env, work)
        with open(ini_path, "rb") as f:
            expected = f.read()
        self.assertIn(b"; keep this comment", expected)
        self.assertIn(b"Allow VK Intel=1", expected)
        self.assertIn(b"VK Intel driver date=20220601", expected)
        for round_number in range(self.rounds):
            with open(ini_path, "wb") as f:
                f.write(custom)
            with concurrent.futures.ThreadPoolExecutor(self.concurrent_runs) as pool:
                runs = list(pool.map(lambda _: self.start(exe, ["x"], env, work), range(self.concurrent_runs)))
            with open(ini_path, "rb") as f:
                self.assertEqual(f.read(), expected, "round %d" % round_number)
            # Each run gives the lone run's mask, or says that a stage ran out of time: twenty
            # runs at once on a small machine may hold a collector past its limit.
            for c, _, _ in runs:
                self.assertTrue(c == code or c & PROBE_FAILED, "round %d: %#x, alone %#x" % (round_number, c, code))
            self.assertEqual(sorted(os.listdir(os.path.dirname(ini_path))),
                             sorted([os.path.basename(exe), os.path.basename(ini_path)]))


def sanitizer_build(program):
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


class NativeFiles(FileChecks, harness.NativeCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Every run is four processes (the run and its three collectors); twenty sanitized runs
        # at once with their software renderers' threads exhaust a two-core machine's memory.
        if harness.BIN and sanitizer_build(harness.BIN):
            cls.concurrent_runs = 8

    def native_plants(self):
        plants = {"FIFO": lambda name, target: os.mkfifo(name)}
        if os.geteuid() == 0:
            def foreign_file(name, target):
                with open(name, "wb") as f:
                    f.write(SECRET)
                os.chown(name, 65534, 65534)
            plants["file of another user"] = foreign_file
        return plants

    def run_as(self, exe, cwd, user=None):
        """Runs the program (no display), as 'user' when given; exit code and report text."""
        env = harness._base_env({"DISPLAY": None})
        command = [exe]
        if user is not None:
            command = ["runuser", "-u", user.pw_name, "--"] + command
        proc = subprocess.run(command, env=env, cwd=cwd, capture_output=True, timeout=harness.RUN_TIMEOUT)
        reports = glob.glob(os.path.join(cwd, "tervask_*.txt"))
        self.assertEqual(len(reports), 1, reports)
        with open(reports[0], "rb") as f:
            report = f.read().decode("latin-1")
        for name in reports:
            os.unlink(name)
        return proc.returncode, report

    def work_folder(self, root, user=None):
        work = tempfile.mkdtemp(dir=root)
        if user is not None:
            os.chown(work, user.pw_uid, user.pw_gid)
        return work

    def baseline_code(self):
        root, exe, _ = self.program_folder()
        return self.run_as(exe, self.work_folder(root))[0]

    def test_encodings_and_line_ends(self):
        text = "; lab policy \u00e9\r\n[tervask]\r\nversion=3\r\nAllow VK Intel=1\r\n[other]\r\nkey=value\r\n"
        code = self.baseline_code()
        for name, encoding, bom in (("UTF-16 LE", "utf-16-le", b"\xff\xfe"), ("UTF-16 BE", "utf-16-be", b"\xfe\xff")):
            with self.subTest(name):
                root, exe, ini_path = self.program_folder(bom + text.encode(encoding))
                got, report = self.run_as(exe, self.work_folder(root))
                self.assertIn("Reading config file...\nversion = 3\n", report)
                self.assertIn("Allow VK Intel = 1\n", report)
                self.assertEqual(got, code)
                with open(ini_path, "rb") as f:
                    data = f.read()
                self.assertTrue(data.startswith(bom), data[:16])
                after = data[2:].decode(encoding)
                self.assertTrue(after.startswith("; lab policy \u00e9\r\n[tervask]\r\nversion=3\r\n"), after[:80])
                self.assertIn("Allow VK Intel=1\r\n", after)
                self.assertIn("VK Intel driver date=20220601\r\n[other]\r\nkey=value\r\n", after)
                self.assertEqual(after.count("version="), 1)

        # Lines that end in a lone CR, with the right version and with another one.
        root, exe, ini_path = self.program_folder(b"[tervask]\rversion=3\rAllow VK Intel=1\r[other]\rkey=value\r")
        got, report = self.run_as(exe, self.work_folder(root))
        self.assertIn("Allow VK Intel = 1\nGL NV driver date = 20211026\n", report)
        self.assertEqual(got, code)
        with open(ini_path, "rb") as f:
            data = f.read()
        self.assertNotIn(b"\n", data)
        self.assertIn(b"Allow VK Intel=1\r", data)
        self.assertIn(b"VK Intel driver date=20220601\r[other]\rkey=value\r", data)

        root, exe, ini_path = self.program_folder(b"[tervask]\rversion=2\rAllow VK Intel=1\r[other]\rkey=value\r")
        got, report = self.run_as(exe, self.work_folder(root))
        self.assertIn("Reading config file...\nversion = 2\nWrong version, expected: 3, current version is 2 \n\n",
                      report)
        self.assertEqual(got, code)
        with open(ini_path, "rb") as f:
            data = f.read().decode()
        self.assertNotIn("[other]", data)
        self.assertIn("Allow VK Intel=0\n", data)

    def test_permissions_and_owners(self):
        user = other_user()
        code = self.baseline_code()
        version2 = b"[tervask]\nversion=2\nAllow VK Intel=1\n"
        version3 = b"[tervask]\nversion=3\nAllow VK Intel=1\n"
        # (case, content, owner of the file, mode, run as the other user, the program's folder
        #  writable by that user, file rewritten, report line)
        wrong = "Wrong version, expected: 3, current version is 2 \n"
        cases = [
            ("read-only file of the user, run by the user", version2, "user", 0o444, True, True, False, wrong),
            ("read-only file of the user, run by root", version2, "user", 0o444, False, True, False, wrong),
            ("file of root, run by the user", version3, "root", 0o644, True, True, False, "Allow VK Intel = 1\n"),
            ("0600 file of the user, run by root", version3, "user", 0o600, False, True, True, "Allow VK Intel = 1\n"),
            ("file of the user in root's folder, run by the user", version3, "user", 0o644, True, False, True,
             "Allow VK Intel = 1\n"),
        ]
        for name, content, owner, mode, as_user, folder_writable, rewritten, line in cases:
            with self.subTest(name):
                root, exe, ini_path = self.program_folder(content)
                bindir = os.path.dirname(exe)
                if folder_writable:
                    os.chown(bindir, user.pw_uid, user.pw_gid)
                uid, gid = (user.pw_uid, user.pw_gid) if owner == "user" else (0, 0)
                os.chown(ini_path, uid, gid)
                os.chmod(ini_path, mode)
                inode = os.stat(ini_path).st_ino
                got, report = self.run_as(exe, self.work_folder(root, user if as_user else None),
                                          user if as_user else None)
                self.assertIn(line, report)
                self.assertEqual(got, code)
                st = os.stat(ini_path)
                self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), (uid, gid, mode))
                with open(ini_path, "rb") as f:
                    data = f.read()
                if rewritten:
                    self.assertIn(b"Allow VK Intel=1\n", data)
                    self.assertIn(b"VK Intel driver date=20220601\n", data)
                    if not folder_writable:
                        self.assertEqual(st.st_ino, inode, "written in place")
                else:
                    self.assertEqual(data, content)
                self.assertEqual(sorted(os.listdir(bindir)), sorted([os.path.basename(exe), os.path.basename(ini_path)]))

    def test_low_descriptor_limit_never_costs_the_settings(self):
        # Under a low limit on open files the run may find no descriptor for the settings
        # file: it then takes the defaults and must leave the user's file exactly as it was.
        # With a little more room it reads the file and writes the user's value back.
        content = b"; the user's policy\n[tervask]\nAllow GL Intel=1\n"
        kept = []
        for limit in range(3, 13):
            with self.subTest(limit=limit):
                root, exe, ini_path = self.program_folder(content)
                work = self.work_folder(root)

                def low_limit(limit=limit):
                    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))

                subprocess.run([exe], env=harness._base_env({"DISPLAY": None}), cwd=work, capture_output=True,
                               timeout=harness.RUN_TIMEOUT, preexec_fn=low_limit)
                with open(ini_path, "rb") as f:
                    data = f.read()
                if data == content:
                    kept.append(limit)
                else:
                    self.assertIn(b"Allow GL Intel=1\n", data)
                    self.assertIn(b"VK Intel driver date=20220601\n", data)
                    self.assertTrue(data.startswith(b"; the user's policy\n[tervask]\n"), data)
        self.assertTrue(kept, "no limit left the run without a descriptor for the settings file")

    def test_fifo_settings_file_gives_the_defaults(self):
        code = self.baseline_code()
        root, exe, ini_path = self.program_folder()
        os.mkfifo(ini_path)
        got, report = self.run_as(exe, self.work_folder(root))
        self.assertIn(test_run.SETTINGS_LINES, report)
        self.assertEqual(got, code)
        self.assertTrue(stat.S_ISFIFO(os.lstat(ini_path).st_mode))

    def test_program_in_a_deep_folder_keeps_its_settings(self):
        code = self.baseline_code()
        root, exe, _ = self.program_folder()
        deep = os.path.join(root, *[c * 80 for c in "abcd"])
        os.makedirs(deep)
        deep_exe = os.path.join(deep, os.path.basename(exe))
        shutil.move(exe, deep_exe)
        ini_path = os.path.splitext(deep_exe)[0] + ".ini"
        self.assertGreater(len(ini_path), 300)
        with open(ini_path, "wb") as f:
            f.write(b"[tervask]\nAllow GL Intel=1\n")
        got, report = self.run_as(deep_exe, self.work_folder(root))
        self.assertIn("Allow GL Intel = 1\n", report)
        self.assertEqual(got, code)
        with open(ini_path, "rb") as f:
            data = f.read()
        self.assertIn(b"Allow GL Intel=1\n", data)
        self.assertIn(b"VK Intel driver date=20220601\n", data)


class WindowsFiles(FileChecks, harness.WindowsCase):
    rounds = 3

    def native_plants(self):
        return {}


if __name__ == "__main__":
    unittest.main()
