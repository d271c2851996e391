"""The signed release. scripts/release.sh --no-build stages, signs and archives the programs already
built in build/linux and build/windows (scripts/test.sh's release run builds them)
into temporary folders, with throwaway keys made here: a CA and its code-signing certificates
(openssl), a minisign key without password. Runs with the Windows build's tests, where the signed
tervask.exe also runs under Wine.
"""

import base64
import datetime
import filecmp
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import harness
import test_opengl
import test_release
import test_vulkan

ROOT = test_release.ROOT
VERSION = test_release.VERSION
RELEASE = os.path.join(ROOT, "scripts", "release.sh")
PROGRAMS = [os.path.join(ROOT, "build", "windows", "tervask.exe"),
            os.path.join(ROOT, "build", "linux", "tervask")]
WIN = "tervask-%s-windows-x64" % VERSION
LIN = "tervask-%s-linux-x64" % VERSION
PASSWORD = "throwaway pfx password"
# What the script may print on the standard error besides its one line, whatever the keys.
NOTICES = ("release: the working tree has uncommitted changes", "release: not a git checkout")


def run(args, cwd, check=True, env=None, stdin=None):
    proc = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True, stdin=stdin)
    if check and proc.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (args, proc.returncode, proc.stdout, proc.stderr))
    return proc


def utc(seconds_from_now):
    moment = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds_from_now)
    return moment.strftime("%Y%m%d%H%M%SZ")


def private(path, text=None):
    """Writes text (when given) into path and makes the file its owner's alone."""
    if text is not None:
        with open(path, "w") as f:
            f.write(text)
    os.chmod(path, 0o600)
    return path


class Keys:
    """Throwaway keys in a folder of their own: a CA and certificates it issues, PKCS#12 files with
    the password PASSWORD, a minisign key pair without password."""

    CA_CONFIG = ("[ca]\ndefault_ca = throwaway\n[throwaway]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial\n"
                 "default_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\n")
    CODE_SIGNING = "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, mode=0o700)
        self.password = private(self.path("password"), PASSWORD + "\n")
        self.ca = self.make_ca("Throwaway CA")

    def path(self, name):
        return os.path.join(self.folder, name)

    def openssl(self, *args):
        return run(["openssl"] + list(args), self.folder)

    def make_ca(self, name):
        stem = name.replace(" ", "-").lower()
        self.openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", stem + ".key", "-out", stem + ".pem",
                     "-days", "30", "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
                     "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        db = self.path(stem + ".db")
        os.makedirs(db)
        open(os.path.join(db, "index.txt"), "w").close()
        with open(os.path.join(db, "serial"), "w") as f:
            f.write("01\n")
        with open(os.path.join(db, "ca.cnf"), "w") as f:
            f.write(self.CA_CONFIG)
        return stem

    def key(self, name, kind="rsa"):
        """A private key and a request for its certificate."""
        new_key = ["-newkey", "rsa:2048"] if kind == "rsa" else ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"]
        self.openssl("req", *new_key, "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj",
                     "/CN=Throwaway Publisher " + name)
        return name

    def certificate(self, name, extensions=CODE_SIGNING, start=-86400, end=30 * 86400, kind="rsa"):
        """Key and certificate of the CA for name, valid from start to end (seconds from now)."""
        self.key(name, kind)
        with open(self.path(name + ".ext"), "w") as f:
            f.write(extensions)
        db = self.path(self.ca + ".db")
        run(["openssl", "ca", "-config", "ca.cnf", "-batch", "-notext", "-in", self.path(name + ".csr"),
             "-cert", self.path(self.ca + ".pem"), "-keyfile", self.path(self.ca + ".key"),
             "-startdate", utc(start), "-enddate", utc(end), "-extfile", self.path(name + ".ext"),
             "-out", self.path(name + ".pem")], db)
        return name

    def pfx(self, name, key=None, legacy=False):
        """The PKCS#12 file of name's key and certificate, with the CA's; key= another key instead,
        which matches none of the file's certificates."""
        if key is None:
            args = ["-inkey", name + ".key", "-in", name + ".pem", "-certfile", self.ca + ".pem"]
        else:
            args = ["-nocerts", "-inkey", key + ".key", "-certfile", name + ".pem"]
        out = name + ("-legacy" if legacy else "") + (("-" + key) if key else "") + ".pfx"
        self.openssl("pkcs12", "-export", *args, *(["-legacy"] if legacy else []), "-out", out,
                     "-passout", "file:password")
        return private(self.path(out))

    def minisign(self, name):
        run(["minisign", "-G", "-W", "-p", name + ".pub", "-s", name + ".key"], self.folder)
        return private(self.path(name + ".key")), self.path(name + ".pub")


def release(*args, out, cwd=ROOT, env=None):
    """scripts/release.sh --no-build --out OUT ARGS."""
    return run(["bash", RELEASE, "--no-build", "--out", out] + list(args), cwd, check=False,
               env=dict(os.environ, TERVASK_RELEASE_NO_DEPS="1", **(env or {})))


def error_lines(proc):
    return [line for line in proc.stderr.splitlines() if line.strip() and not line.startswith(NOTICES)]


def path_without(tool, folder):
    """A PATH under folder that finds every program of this PATH but tool."""
    os.makedirs(folder)
    for directory in os.environ["PATH"].split(os.pathsep):
        if not os.path.isdir(directory):
            continue
        for name in os.listdir(directory):
            link = os.path.join(folder, name)
            if name != tool and not os.path.lexists(link):
                os.symlink(os.path.join(directory, name), link)
    return folder


class SignedRelease(harness.WindowsCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        missing = [p for p in PROGRAMS if not os.path.exists(p)]
        if missing:
            raise unittest.SkipTest("no release build (%s): run scripts/release.sh" % ", ".join(missing))
        tools = [t for t in ("openssl", "osslsigncode", "minisign") if shutil.which(t) is None]
        if tools:
            raise unittest.SkipTest("not installed: " + ", ".join(tools))
        cls.tmp = tempfile.mkdtemp(prefix="tervask-signing-")
        try:
            cls.keys = Keys(os.path.join(cls.tmp, "keys"))
            cls.keys.certificate("publisher")
            cls.pfx = cls.keys.pfx("publisher")
            cls.minisign_key, cls.minisign_pub = cls.keys.minisign("minisign")
            cls.signed = os.path.join(cls.tmp, "signed")
            cls.unsigned = os.path.join(cls.tmp, "unsigned")
            # Key paths relative to the caller's folder.
            cls.signed_run = release("--sign-pfx", "publisher.pfx", "--sign-password-file", "password",
                                     "--minisign-key", "minisign.key", out=cls.signed, cwd=cls.keys.folder)
            cls.unsigned_run = release(out=cls.unsigned)
            for proc in (cls.signed_run, cls.unsigned_run):
                if proc.returncode != 0:
                    raise AssertionError("release failed:\n" + proc.stdout + proc.stderr)
            with zipfile.ZipFile(os.path.join(cls.signed, WIN + ".zip")) as z:
                cls.program = z.read(WIN + "/tervask.exe")
            with zipfile.ZipFile(os.path.join(cls.unsigned, WIN + ".zip")) as z:
                cls.unsigned_program = z.read(WIN + "/tervask.exe")
        except BaseException:
            shutil.rmtree(cls.tmp, True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)
        super().tearDownClass()

    def scratch(self):
        folder = tempfile.mkdtemp(prefix="case-", dir=self.tmp)
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def write(self, folder, name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def verify(self, program, ca):
        return run(["osslsigncode", "verify", "-CAfile", self.keys.path(ca + ".pem"), "-in", program],
                   self.tmp, check=False)

    def test_the_program_verifies_against_its_ca_at_the_commits_time(self):
        folder = self.scratch()
        program = self.write(folder, "tervask.exe", self.program)
        proc = self.verify(program, self.keys.ca)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        self.assertIn("CN=Throwaway Publisher publisher", proc.stdout)
        epoch = test_release.commit_time()
        if epoch is not None:
            signing_time = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
            self.assertIn("Signing time: " + signing_time.strftime("%b %e %H:%M:%S %Y GMT"), proc.stdout)

        other_ca = self.keys.make_ca("Other CA")
        self.assertNotEqual(self.verify(program, other_ca).returncode, 0)
        flipped = bytearray(self.program)
        flipped[len(flipped) // 2] ^= 0x01
        proc = self.verify(self.write(folder, "flipped.exe", bytes(flipped)), self.keys.ca)
        self.assertNotEqual(proc.returncode, 0, proc.stdout)

    def test_the_signature_is_the_only_change(self):
        # The signed program is the unsigned one with the signature appended (after padding to 8
        # bytes): only the PE checksum and the certificate table's entry in the header differ.
        header = int.from_bytes(self.unsigned_program[60:64], "little")
        checksum = header + 24 + 64
        certificate_entry = header + 24 + 112 + 4 * 8
        signed = bytearray(self.program[:len(self.unsigned_program)])
        unsigned = bytearray(self.unsigned_program)
        for data in (signed, unsigned):
            data[checksum:checksum + 4] = bytes(4)
            data[certificate_entry:certificate_entry + 8] = bytes(8)
        self.assertTrue(signed == unsigned, "the signed program differs from the unsigned one before its signature")
        self.assertGreater(len(self.program), len(self.unsigned_program) + 1000)

        # Everything else of the release is the unsigned release's, and SHA256SUMS names the signed zip.
        for name in (LIN + ".tar.gz", WIN + ".debug", LIN + ".debug"):
            self.assertTrue(filecmp.cmp(os.path.join(self.signed, name), os.path.join(self.unsigned, name),
                                        shallow=False), name)
        with zipfile.ZipFile(os.path.join(self.signed, WIN + ".zip")) as s, \
                zipfile.ZipFile(os.path.join(self.unsigned, WIN + ".zip")) as u:
            self.assertEqual(s.namelist(), u.namelist())
            for info in s.infolist():
                other = u.getinfo(info.filename)
                self.assertEqual((info.date_time, info.external_attr), (other.date_time, other.external_attr))
                if not info.filename.endswith("tervask.exe"):
                    self.assertEqual(s.read(info), u.read(other), info.filename)
        self.assertEqual(sorted(os.listdir(self.signed)), sorted(os.listdir(self.unsigned) + ["SHA256SUMS.minisig"]))
        proc = run(["sha256sum", "--check", "--strict", "SHA256SUMS"], self.signed, check=False)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)

    def test_minisign_accepts_the_checksums_and_rejects_a_changed_byte(self):
        def check(folder):
            return run(["minisign", "-V", "-p", self.minisign_pub, "-m", os.path.join(folder, "SHA256SUMS"),
                        "-x", os.path.join(self.signed, "SHA256SUMS.minisig")], self.tmp, check=False)
        proc = check(self.signed)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        self.assertIn("Trusted comment: tervask " + VERSION + "\n", proc.stdout)
        with open(os.path.join(self.signed, "SHA256SUMS"), "rb") as f:
            sums = bytearray(f.read())
        sums[10] = ord("0") if sums[10] != ord("0") else ord("1")
        folder = self.scratch()
        self.write(folder, "SHA256SUMS", bytes(sums))
        self.assertNotEqual(check(folder).returncode, 0)

    def test_a_second_signed_release_is_byte_identical(self):
        # --verify --no-build makes the second release itself and compares; the test compares too.
        again = os.path.join(self.scratch(), "again")
        proc = release("--verify", "--sign-pfx", self.pfx, "--sign-password-file", self.keys.password,
                       "--minisign-key", self.minisign_key, out=again)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        names = sorted(os.listdir(self.signed))
        self.assertEqual(sorted(os.listdir(again)), names)
        for name in names:
            self.assertTrue(filecmp.cmp(os.path.join(self.signed, name), os.path.join(again, name), shallow=False),
                            name)
            self.assertIn("  identical  %s\n" % name, proc.stdout)
        self.assertIn("verify: the two builds are byte-identical\n", proc.stdout)

    def test_a_non_rsa_key_is_compared_by_its_digests(self):
        # An ECDSA signature differs on every run: --verify compares what it signs.
        self.keys.certificate("ec-publisher", kind="ec")
        pfx = self.keys.pfx("ec-publisher")
        out = os.path.join(self.scratch(), "ec")
        proc = release("--verify", "--sign-pfx", pfx, "--sign-password-file", self.keys.password,
                       "--minisign-key", self.minisign_key, out=out)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        for line in ("  same Authenticode digest  %s.zip" % WIN,
                     "  identical but for the Windows archive's checksum  SHA256SUMS",
                     "  valid, same trusted comment  SHA256SUMS.minisig",
                     "  identical  %s.tar.gz" % LIN, "  identical  %s.debug" % WIN, "  identical  %s.debug" % LIN):
            self.assertIn(line + "\n", proc.stdout)
        self.assertNotIn("DIFFERENT", proc.stdout)
        with zipfile.ZipFile(os.path.join(out, WIN + ".zip")) as z:
            program = self.write(self.scratch(), "tervask.exe", z.read(WIN + "/tervask.exe"))
        self.assertEqual(self.verify(program, self.keys.ca).returncode, 0)

    def test_an_old_pkcs12_file_signs(self):
        # RC2-encrypted, as older tools export: read with OpenSSL's legacy provider.
        pfx = self.keys.pfx("publisher", legacy=True)
        out = os.path.join(self.scratch(), "legacy")
        proc = release("--sign-pfx", pfx, "--sign-password-file", self.keys.password, out=out)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        with zipfile.ZipFile(os.path.join(out, WIN + ".zip")) as z:
            self.assertEqual(z.read(WIN + "/tervask.exe"), self.program)

    def test_errors_are_one_line_and_leave_the_output_folder_alone(self):
        keys = self.keys
        wrong_password = private(keys.path("wrong-password"), "not the password\n")
        keys.certificate("expired", start=-30 * 86400, end=-86400)
        keys.certificate("future", start=30 * 86400, end=60 * 86400)
        keys.certificate("server", extensions="basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        keys.key("stranger")
        readable_pfx = shutil.copy(self.pfx, keys.path("readable.pfx"))
        os.chmod(readable_pfx, 0o640)
        readable_password = shutil.copy(keys.password, keys.path("readable-password"))
        os.chmod(readable_password, 0o644)
        readable_minisign = shutil.copy(self.minisign_key, keys.path("readable-minisign.key"))
        os.chmod(readable_minisign, 0o604)
        # A minisign key that says it has a password (the scrypt marker in its second line): one made
        # with a password costs a gigabyte of memory to open.
        with open(self.minisign_key) as f:
            comment, encoded = f.read().splitlines()[:2]
        raw = bytearray(base64.b64decode(encoded))
        raw[2:4] = b"Sc"
        locked_minisign = private(keys.path("locked-minisign.key"),
                                  comment + "\n" + base64.b64encode(bytes(raw)).decode() + "\n")
        legacy_pfx = keys.pfx("publisher", legacy=True)
        no_providers = self.scratch()
        pfx = ["--sign-pfx", self.pfx, "--sign-password-file", keys.password]
        cases = [
            ("wrong password", ["--sign-pfx", self.pfx, "--sign-password-file", wrong_password], {},
             "wrong password for " + self.pfx),
            ("expired", ["--sign-pfx", keys.pfx("expired"), "--sign-password-file", keys.password], {}, "expired on"),
            ("not yet valid", ["--sign-pfx", keys.pfx("future"), "--sign-password-file", keys.password], {},
             "is not valid before"),
            ("no code signing", ["--sign-pfx", keys.pfx("server"), "--sign-password-file", keys.password], {},
             "is not for code signing"),
            ("key of another certificate", ["--sign-pfx", keys.pfx("publisher", key="stranger"),
                                            "--sign-password-file", keys.password], {},
             "matches none of its certificates"),
            ("old file, no legacy provider", ["--sign-pfx", legacy_pfx, "--sign-password-file", keys.password],
             {"OPENSSL_MODULES": no_providers}, "legacy provider"),
            ("pfx readable by others", ["--sign-pfx", readable_pfx, "--sign-password-file", keys.password], {},
             readable_pfx + " can be read by others"),
            ("password readable by others", ["--sign-pfx", self.pfx, "--sign-password-file", readable_password], {},
             readable_password + " can be read by others"),
            ("minisign key readable by others", ["--minisign-key", readable_minisign], {},
             readable_minisign + " can be read by others"),
            ("minisign key with a password", ["--minisign-key", locked_minisign], {},
             "has a password: give it with --minisign-password-file"),
            ("no password file", ["--sign-pfx", self.pfx], {}, "--sign-pfx needs --sign-password-file"),
            ("empty password file", ["--sign-pfx", self.pfx, "--sign-password-file", private(keys.path("empty"), "")],
             {}, "is empty"),
            ("verify with a time stamp", ["--verify"] + pfx + ["--timestamp-url", "http://127.0.0.1:9/"], {},
             "leave out --timestamp-url"),
            ("no osslsigncode", pfx, {"PATH": path_without("osslsigncode", os.path.join(self.scratch(), "bin"))},
             "osslsigncode is not installed"),
            ("no minisign", ["--minisign-key", self.minisign_key],
             {"PATH": path_without("minisign", os.path.join(self.scratch(), "bin"))}, "minisign is not installed"),
            # Fails after the staging has begun: no time-stamp server answers there.
            ("time-stamp server away", pfx + ["--timestamp-url", "http://127.0.0.1:9/"], {},
             "osslsigncode could not sign tervask.exe"),
        ]
        # The output folder is replaced as a whole: one that holds anything but a release is refused.
        cases.append(("not a release folder", pfx, {}, "holds other files than a release"))
        foreign = {"not a release folder": {"notes.txt": b"mine\n"}}
        earlier = {"SHA256SUMS": b"an earlier release\n", "tervask-0.9.0-linux-x64.tar.gz": b"earlier"}
        for name, args, env, expected in cases:
            with self.subTest(name):
                parent = self.scratch()
                out = os.path.join(parent, "dist")
                os.makedirs(out)
                before = dict(earlier, **foreign.get(name, {}))
                for entry, data in before.items():
                    self.write(out, entry, data)
                proc = release(*args, out=out, env=env)
                self.assertNotEqual(proc.returncode, 0)
                self.assertEqual(proc.stdout, "")
                lines = error_lines(proc)
                self.assertEqual(len(lines), 1, proc.stderr)
                self.assertTrue(lines[0].startswith("release: "), lines[0])
                self.assertIn(expected, lines[0])
                self.assertNotIn(PASSWORD, proc.stderr)
                self.assertEqual(os.listdir(parent), ["dist"])
                after = {}
                for entry in os.listdir(out):
                    with open(os.path.join(out, entry), "rb") as f:
                        after[entry] = f.read()
                self.assertEqual(after, before)

    def test_same_report_and_mask_as_the_unsigned_program(self):
        env = test_opengl.mesa_as_nvidia("4.6")
        env.update(test_vulkan.fake_driver_env(self, {
            "instanceExtensions": ["VK_KHR_surface", "VK_KHR_xlib_surface", "VK_KHR_get_physical_device_properties2"],
            "devices": [test_vulkan.NVIDIA]}))
        results = []
        for program in (self.unsigned_program, self.program):
            bindir, workdir = self.make_dirs()
            exe = self.write(bindir, "tervask.exe", program)
            os.chmod(exe, 0o755)
            code, out, err = self.start(exe, [], harness._base_env(dict(env, DISPLAY=harness.x_display())), workdir)
            results.append(harness.Result(code, workdir, bindir, "tervask.ini", out, err))
        unsigned, signed = results
        self.assertIsNotNone(signed.return_value, signed.stderr[-2000:])
        self.assertEqual(signed.exit_code, unsigned.exit_code)
        self.assertEqual(signed.report, unsigned.report)

    def test_nothing_of_the_keys_is_printed(self):
        for proc in (self.signed_run, self.unsigned_run):
            self.assertNotIn(PASSWORD, proc.stdout + proc.stderr)
        self.assertIn('tervask.exe signed by "CN=Throwaway Publisher publisher"\n', self.signed_run.stdout)
        with open(self.minisign_key) as f:
            secret = f.read().splitlines()[1]
        self.assertNotIn(secret, self.signed_run.stdout + self.signed_run.stderr)


if __name__ == "__main__":
    unittest.main()
