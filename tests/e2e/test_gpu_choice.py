"""The GPU the report judges, end to end on fixture machines (native build, run as root).

Each run takes place in a private mount namespace where a fixture tree is bound over the
folders the Linux inventory reads (the PCI devices in sysfs, NVIDIA's driver entry in /proc,
the kernel's version and the PCI ID database); the host's own folders are never touched. A
stand-in NVIDIA management library answers for the fixture's NVIDIA device, the stand-in
libGL answers as the fixture's GPU driver would (its strings and GLX_MESA_query_renderer's
PCI IDs), and the fake Vulkan driver presents the fixture's devices.
"""

import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

import harness
import test_vulkan as vulkan

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "sysfs")
SURFACES = ["VK_KHR_surface", "VK_KHR_xcb_surface", "VK_KHR_xlib_surface", "VK_KHR_get_physical_device_properties2"]
PCI_BUS_INFO = vulkan.DEVICE_EXTENSIONS + ["VK_EXT_pci_bus_info"]

# Fixture part and the system path it is bound over.
BINDS = [("sys/bus/pci/devices", "/sys/bus/pci/devices"),
         ("proc/driver", "/proc/driver"),
         ("proc/sys/kernel/version", "/proc/sys/kernel/version"),
         ("usr/share/misc/pci.ids", "/usr/share/misc/pci.ids")]


def stand_in_dir(name, library):
    folder = os.path.join(harness.LINUX_BUILD, name)
    if not os.path.exists(os.path.join(folder, library)):
        raise unittest.SkipTest("%s is not built in %s" % (library, harness.LINUX_BUILD))
    return folder


class FixtureMachine(harness.NativeCase):
    """Runs the program in a mount namespace of its own with a fixture tree bound in place."""

    tree = None

    def start(self, exe, args, env, cwd):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            raise unittest.SkipTest("needs root and unshare for a private mount namespace")
        root = os.path.join(FIXTURES, self.tree)
        mounts = []
        for part, target in BINDS:
            source = os.path.join(root, part)
            if os.path.exists(source):
                if not os.path.exists(target):
                    raise unittest.SkipTest("this system has no " + target)
                mounts.append("mount --bind %s %s" % (shlex.quote(source), shlex.quote(target)))
        script = " && ".join(mounts + ['exec "$0" "$@"'])
        proc = subprocess.run(["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", script, exe] + args,
                              env=env, cwd=cwd, capture_output=True, timeout=harness.RUN_TIMEOUT)
        return proc.returncode & 0xFF, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")

    def run_machine(self, gl, devices, nvml=""):
        env = vulkan.fake_driver_env(self, {"instanceExtensions": SURFACES, "devices": devices})
        env["LD_LIBRARY_PATH"] = stand_in_dir("stand-in-gl", "libGL.so.1") + ":" + \
            stand_in_dir("stand-in-nvml", "libnvidia-ml.so.1")
        env["TERVASK_STAND_IN_NVML_DEVICES"] = nvml
        for key in ("VENDOR", "RENDERER", "VERSION", "RENDERER_IDS"):
            env["TERVASK_STAND_IN_GL_" + key] = gl.get(key)
        # The stand-in copies the worker's mappings here when it is asked for the vendor: a
        # failure then says whether the OpenGL worker reached the stand-in through GLX at all.
        maps = os.path.join(tempfile.mkdtemp(prefix="tervask-maps-"), "maps")
        self.addCleanup(shutil.rmtree, os.path.dirname(maps), True)
        env["TERVASK_STAND_IN_GL_MAPS"] = maps
        r = self.run_tervask(env=env)
        self.assertIsNotNone(r.report, r.stderr[-2000:])
        if not os.path.exists(maps):
            r.gl_path = "the stand-in libGL was never asked for GL_VENDOR (GLX not opened, or not the stand-in)"
        else:
            with open(maps) as f:
                loaded = f.read()
            r.gl_path = "the stand-in libGL answered GL_VENDOR; libEGL %s" % (
                "loaded" if "libEGL" in loaded else "not loaded")
        return r

    def assert_in_order(self, report, parts):
        at = 0
        for part in parts:
            found = report.find(part, at)
            self.assertGreaterEqual(found, 0, "missing, in order:\n%s\nreport:\n%s" % (part, report))
            at = found


class TypicalLaptop(FixtureMachine):
    """An active Intel adapter and an NVIDIA adapter; OpenGL runs on NVIDIA's driver."""

    tree = "nvidia_intel_laptop"

    def test_nvidia_renders_while_intel_drives_the_panel(self):
        nvidia = "nvidia corporation ad107m [geforce rtx 4060 max-q / mobile]"
        r = self.run_machine(
            {"VENDOR": "NVIDIA Corporation", "RENDERER": "NVIDIA GeForce RTX 4060 Laptop GPU/PCIe/SSE2",
             "VERSION": "4.6.0 NVIDIA 550.54.14", "RENDERER_IDS": "10de:28e0"},
            [vulkan.device(0x8086, "Intel(R) Graphics (RPL-P)", 1, deviceType=1, deviceID=0xA7A0,
                           extensions=PCI_BUS_INFO, pciBusInfo="0000:00:02.0"),
             vulkan.device(0x10DE, "NVIDIA GeForce RTX 4060 Laptop GPU", vulkan.nvidia_version(550, 54),
                           deviceID=0x28E0, extensions=PCI_BUS_INFO, pciBusInfo="0000:01:00.0")],
            nvml="0000:01:00.0:8192:0")
        self.assertEqual(r.return_value, 0x1 | 0x20 | 0x100 | 0x2000)
        self.assertEqual(r.exit_code, 0x21)
        self.assert_in_order(r.report, [
            "1 active video adapters were found.\ncaption: intel corporation raptor lake-p [iris xe graphics] \n",
            "Memory size on %s is : 4095 MB or more\n" % nvidia,
            "GL Vendor : NVIDIA Corporation\n",
            "Check %s (pci\\ven_10de&dev_28e0&subsys_0bff1028&rev_a1\\0000:01:00.0) \n"
            "driver version: 550.54.14.0\nChecking driver date 20240222 (required 20211026)...OK\n" % nvidia,
            "\nDynamic switchable graphics detected.\n\n\n* OpenGL is supported\n",
            "Device name: NVIDIA GeForce RTX 4060 Laptop GPU\n",
            "Checking driver date 20240222 (required 20220210)...OK\n",
            "* The device is supported\n",
            "\nSupportedVendors: 0x2100 ( NVIDIA )\n",
            "\n*** Supported graphics card detected ! ***\nreturn value: 0x2121\n",
        ])


class AmdDesktop(FixtureMachine):
    """An AMD processor's integrated Radeon listed before a Radeon card with 16 GB."""

    tree = "amd_integrated_discrete"

    def test_the_card_the_context_names_is_judged(self):
        gl = {"VENDOR": "AMD", "RENDERER": "AMD Radeon RX 6800 XT (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)",
              "VERSION": "4.6 (Compatibility Profile) Mesa 22.3.6"}
        card = "advanced micro devices, inc. [amd/ati] navi 21 [radeon rx 6800/6800 xt / 6900 xt]"
        cases = [("1002:73bf", "Memory size on %s is : 4095 MB or more\n" % card, 0x2),
                 (None, "Memory size on advanced micro devices, inc. [amd/ati] raphael is : 512 MB\n"
                        "Error! The memory is less than 2 GB !\n", 0x10000)]
        for ids, memory, bits in cases:
            with self.subTest(ids=ids):
                r = self.run_machine(dict(gl, RENDERER_IDS=ids), [])
                self.assertIn(memory, r.report, r.gl_path)
                self.assertEqual(r.return_value, bits)
