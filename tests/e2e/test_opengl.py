"""The OpenGL section of the report and the OpenGL bits, through the real OpenGL stack: Mesa's
software renderer natively (GLX on Xvfb, EGL without a display) and under Wine on Xvfb.

Mesa's own settings force_gl_vendor, force_gl_renderer and MESA_GL_VERSION_OVERRIDE, set in the
environment of a run only, make llvmpipe present itself as an NVIDIA driver; the program reads
none of them. Under Wine the video controller that WMI reports follows the OpenGL renderer:
an NVIDIA renderer gives an NVIDIA controller whose AdapterRAM (-1048576) reads as 4095 MB, with
Wine's driver date and version.
"""

import re
import unittest

import harness

# The OpenGL bits of the result, LowMemory included (the Vulkan probe sets it only for a
# supported Vulkan device, which Mesa's software devices never are).
GL_BITS = 0x1 | 0x2 | 0x4 | 0x10 | 0x20 | 0x10000

SOFTWARE = {"LIBGL_ALWAYS_SOFTWARE": "1", "GALLIUM_DRIVER": "llvmpipe"}

NVIDIA_RENDERER = "NVIDIA GeForce GTX 1080/PCIe/SSE2"

# The controller Wine's WMI derives from that renderer, as the inventory records it.
WINE_NVIDIA_CAPTION = "nvidia geforce gtx 1080"
WINE_NVIDIA_PNP = "pci\\ven_10de&dev_1b80&subsys_00000000&rev_00\\0&deadbeef&0&dead"
WINE_DRIVER_DATE = 20220118
WINE_DRIVER_VERSION = "30.0.14023.3004"


def mesa_as_nvidia(version):
    env = dict(SOFTWARE)
    env.update({"force_gl_vendor": "NVIDIA Corporation", "force_gl_renderer": NVIDIA_RENDERER,
                "MESA_GL_VERSION_OVERRIDE": version})
    return env


def opengl_section(report):
    """The report from the end of the adapter summary up to the Vulkan section or the verdict."""
    m = re.search(r"-?\d+ active video adapters were found\.\n(?:caption: [^\n]* \n)*", report)
    if m is None:
        return None
    ends = [i for i in (report.find("\n---------------------\nChecking Vulkan ...\n", m.end()),
                        report.find("\n*** ", m.end())) if i >= 0]
    return report[m.end():min(ends)] if ends else None


def identity(vendor, renderer, version):
    """The identity lines as a pattern; the arguments are patterns themselves."""
    return (re.escape("\nChecking OpenGL... \nGL Vendor : ") + vendor + r"\n"
            + re.escape("GL Renderer : ") + renderer + r"\n"
            + re.escape("GL Version : ") + version + r"\n")


MESA_VERSION = r" \(Compatibility Profile\) Mesa [^\n]+"
LLVMPIPE = identity(r"Mesa[^\n]*", r"llvmpipe \(LLVM [^\n]*\)", r"4\.[5-9]" + MESA_VERSION)
NVIDIA_46 = identity("NVIDIA Corporation", re.escape(NVIDIA_RENDERER), r"4\.6" + MESA_VERSION)
NVIDIA_44 = identity("NVIDIA Corporation", re.escape(NVIDIA_RENDERER), r"4\.4" + MESA_VERSION)

VENDOR_REFUSED = re.escape("\nerror: The vendor is not supported !\n\n* OpenGL is NOT supported !\n")
NOT_SUPPORTED = re.escape("\n* OpenGL is NOT supported !\n")
VERSION_REFUSED = re.escape("\nerror: OpenGL version 4.5 is required !\n")


class OpenGlChecks:
    """Helpers shared by the native and the Windows cases."""

    def assert_opengl(self, r, pattern, bits):
        self.assertIsNotNone(r.report, r.stdout + r.stderr)
        section = opengl_section(r.report)
        self.assertIsNotNone(section, r.report)
        self.assertRegex(section, "^" + pattern + r"\Z")
        self.assertIsNotNone(r.return_value, r.report[-300:])
        self.assertEqual(r.return_value & GL_BITS, bits, r.report)
        self.check_exit_code(r)


class NativeOpenGl(OpenGlChecks, harness.NativeCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        harness.skip_on_a_display_controller()

    def check_exit_code(self, r):
        self.assertEqual(r.exit_code, r.return_value & 0xFF)

    def test_llvmpipe_vendor_is_not_supported(self):
        # No adapter of the OpenGL vendor: the memory bit after the version gate, then the
        # vendor refusal clears every bit.
        for display in (True, False):  # GLX on Xvfb, EGL headless
            with self.subTest(display=display):
                r = self.run_tervask(env=SOFTWARE, display=display)
                self.assert_opengl(r, LLVMPIPE + VENDOR_REFUSED, 0)

    def test_nvidia_46_without_its_adapter(self):
        for display in (True, False):
            with self.subTest(display=display):
                r = self.run_tervask(env=mesa_as_nvidia("4.6"), display=display)
                self.assert_opengl(r, NVIDIA_46 + NOT_SUPPORTED, 0x10000)

    def test_nvidia_44_fails_the_version_gate(self):
        for display in (True, False):
            with self.subTest(display=display):
                r = self.run_tervask(env=mesa_as_nvidia("4.4"), display=display)
                self.assert_opengl(r, NVIDIA_44 + VERSION_REFUSED + NOT_SUPPORTED, 0)

    def test_no_display_and_no_egl_driver(self):
        # GLVND's libEGL without any vendor library: no EGL display can be initialised.
        env = dict(SOFTWARE, __EGL_VENDOR_LIBRARY_FILENAMES="/nonexistent/egl_vendor.json")
        r = self.run_tervask(env=env, display=False)
        self.assert_opengl(r, re.escape("error : Can't create window !\n"), 0)


class WindowsOpenGl(OpenGlChecks, harness.WindowsCase):

    def check_exit_code(self, r):
        self.assertEqual(r.exit_code, r.return_value)

    def nvidia_memory_line(self):
        return re.escape("Memory size on %s is : 4095 MB or more\n" % WINE_NVIDIA_CAPTION)

    def driver_check(self, required, outcome):
        return re.escape("\nChecking driver date...\nCheck %s (%s) \ndriver version: %s\n"
                         "Checking driver date %d (required %d)...%s"
                         % (WINE_NVIDIA_CAPTION, WINE_NVIDIA_PNP, WINE_DRIVER_VERSION, WINE_DRIVER_DATE,
                            required, outcome))

    def test_llvmpipe_vendor_is_not_supported(self):
        # Wine's controller is an NVIDIA one, so the Unknown OpenGL vendor has no adapter.
        r = self.run_tervask(env=SOFTWARE)
        self.assert_opengl(r, LLVMPIPE + VENDOR_REFUSED, 0)

    def test_nvidia_46_is_supported(self):
        r = self.run_tervask(env=mesa_as_nvidia("4.6"))
        self.assert_opengl(r, self.nvidia_memory_line() + NVIDIA_46 + r"GLSL version: [^\n]+\n"
                           + self.driver_check(20211026, "OK\n")
                           + re.escape("\n* OpenGL is supported\n"), 0x1)

    def test_nvidia_46_with_a_newer_minimum_date(self):
        ini = "[tervask]\r\nversion=3\r\nGL NV driver date=20230101\r\n"
        r = self.run_tervask(env=mesa_as_nvidia("4.6"), ini=ini)
        self.assert_opengl(r, self.nvidia_memory_line() + NVIDIA_46 + r"GLSL version: [^\n]+\n"
                           + self.driver_check(20230101, "Failed !\n") + NOT_SUPPORTED, 0x10)

    def test_nvidia_44_fails_the_version_gate(self):
        r = self.run_tervask(env=mesa_as_nvidia("4.4"))
        self.assert_opengl(r, self.nvidia_memory_line() + NVIDIA_44 + VERSION_REFUSED + NOT_SUPPORTED, 0)


if __name__ == "__main__":
    unittest.main()
