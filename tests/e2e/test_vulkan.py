"""The Vulkan section of the report and the Vulkan bits, through the real Vulkan loader: the
fake Vulkan driver of the native build, described per run by a device profile and found by a
driver manifest named in VK_DRIVER_FILES, and Mesa's software driver lavapipe.

Under Wine the same driver library serves through Wine's Vulkan, which offers the host's
VK_KHR_xlib_surface to Windows programs as VK_KHR_win32_surface; Wine's WMI reports one NVIDIA
video controller with the driver date 20220118, which the driver check of NVIDIA devices reads.
Natively this machine has no display controller, so no device finds its adapter.
"""

import json
import os
import re
import shutil
import tempfile
import unittest

import harness

HEADER = "\n---------------------\nChecking Vulkan ...\n"
LAVAPIPE = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"

# The bits the Vulkan probe sets.
VK_BITS = 0x100 | 0x200 | 0x400 | 0x1000 | 0x2000
LOW_MEMORY = 0x10000

DEVICE_EXTENSIONS = ["VK_KHR_swapchain", "VK_EXT_line_rasterization", "VK_EXT_extended_dynamic_state"]


def nvidia_version(major, minor):
    return (major << 22) | (minor << 14)


def device(vendor_id, name, driver_version, mib=8192, **extra):
    d = {"vendorID": vendor_id, "name": name, "apiVersion": "1.3.0", "driverVersion": driver_version,
         "extensions": DEVICE_EXTENSIONS, "heaps": [{"mib": mib, "flags": 1}], "queueFamilyCount": 1}
    d.update(extra)
    return d


NVIDIA = device(0x10DE, "Fake GeForce", nvidia_version(531, 41))


def vulkan_section(report):
    """The report from the Vulkan header up to the run's verdict line."""
    start = report.find(HEADER)
    end = report.find("\n*** ", start)
    return report[start:end] if start >= 0 and end >= 0 else None


def fake_driver_env(case, profile):
    """Writes the profile and a driver manifest into a folder the case removes afterwards; the
    environment that points the Vulkan loader at them."""
    folder = tempfile.mkdtemp(prefix="tervask-vk-")
    case.addCleanup(shutil.rmtree, folder, True)
    profile_path = os.path.join(folder, "profile.json")
    manifest_path = os.path.join(folder, "fake_icd.json")
    with open(profile_path, "w") as f:
        json.dump(profile, f)
    with open(manifest_path, "w") as f:
        json.dump({"file_format_version": "1.0.0",
                   "ICD": {"library_path": harness.fake_icd_path(), "api_version": "1.3.239"}}, f)
    return {"VK_DRIVER_FILES": manifest_path, "TERVASK_FAKE_ICD_PROFILE": profile_path,
            "VK_LOADER_LAYERS_DISABLE": "~implicit~"}


class VulkanChecks:
    """Runs through the fake driver; each subclass says which surface extension its host offers."""

    host_surfaces = None

    def run_with_driver(self, devices, instance_extensions=None, ini=None, **faults):
        profile = {"instanceExtensions": instance_extensions if instance_extensions is not None
                   else ["VK_KHR_surface"] + self.host_surfaces + ["VK_KHR_get_physical_device_properties2"],
                   "devices": devices}
        profile.update(faults)
        r = self.run_tervask(env=fake_driver_env(self, profile), ini=ini)
        self.assertIsNotNone(r.report, r.stderr[-2000:])
        self.check_exit_code(r)
        return r, vulkan_section(r.report)

    def test_missing_surface_extension(self):
        # A driver without the window-system surface: the loader still offers VK_EXT_debug_utils,
        # but not the surface the program wants.
        r, section = self.run_with_driver([NVIDIA], instance_extensions=["VK_KHR_surface",
                                                                         "VK_KHR_get_physical_device_properties2"])
        self.assertEqual(section, HEADER + "error: instance extension not supported !\n")
        self.assertEqual(r.return_value & VK_BITS, 0)

    def test_runtime_refuses_the_instance(self):
        r, section = self.run_with_driver([NVIDIA], createInstance={"result": -3})
        self.assertEqual(section, HEADER + "error: createInstance failed!\n")
        self.assertEqual(r.return_value & VK_BITS, 0)

    def test_devices_of_vendors_that_may_not_pass(self):
        intel = device(0x8086, "Fake Iris", 1)
        other = device(0x1AF4, "Fake Virtio GPU", 1)
        r, section = self.run_with_driver([intel, other])
        # The loader may sort the devices; each gets its own block.
        self.assertIn("Enumerate 2 physical device...\n", section)
        for name in ("Fake Iris", "Fake Virtio GPU"):
            self.assertIn("\nDevice name: %s\nSupported Vulkan version: 1.3.0\nCheck driver version...\n" % name, section)
        self.assertEqual(section.count("Memory OK\nerror: The vendor is not supported\n\n"
                                       "* The device is NOT supported\n"), 2, section)
        self.assertNotIn("Driver update could help", section)
        self.assertTrue(section.endswith("\nSupportedVendors: 0x2000 ( )\n\n* Vulkan is NOT supported !\n"), section)
        self.assertEqual(r.return_value & (VK_BITS | LOW_MEMORY), 0x2000)

    def test_device_name_without_terminator(self):
        # The name fills all 256 bytes of its field: the report prints exactly those bytes,
        # nothing of the field behind it.
        unterminated = dict(NVIDIA, name="0123456789ABCDEF", nameUnterminated=True)
        r, section = self.run_with_driver([unterminated])
        self.assertIn("\nDevice name: " + "0123456789ABCDEF" * 16 + "\nSupported Vulkan version: 1.3.0\n"
                      "Check driver version...\n", section)

    def test_lavapipe(self):
        r = self.run_tervask(env={"VK_DRIVER_FILES": LAVAPIPE})
        self.check_exit_code(r)
        section = vulkan_section(r.report)
        self.assertIsNotNone(section, r.report)
        self.assertRegex(section, r"^" + re.escape(HEADER + "Preparing physical devices ...\n"
                                                   "Enumerate 1 physical device...\n\nDevice name: llvmpipe")
                         + r"[^\n]*\nSupported Vulkan version: 1\.\d+\.\d+\nCheck driver version...\n")
        # Mesa's PCI vendor is none of NVIDIA, AMD and Intel.
        self.assertRegex(section, r"\nCheck memory...\n(Heap \d+ size: \d+ MB\n)+(Memory OK|Memory less than 4GB|"
                                  r"Error ! Memory is less than 2GB !)\n"
                                  + re.escape("error: The vendor is not supported\n\n* The device is NOT supported\n"
                                              "\nSupportedVendors: 0x2000 ( )\n\n* Vulkan is NOT supported !\n") + "$")
        self.assertEqual(r.return_value & (VK_BITS | LOW_MEMORY), 0x2000)


class NativeVulkan(VulkanChecks, harness.NativeCase):
    host_surfaces = ["VK_KHR_xcb_surface", "VK_KHR_xlib_surface"]

    def check_exit_code(self, r):
        self.assertEqual(r.exit_code, r.return_value & 0xFF)

    def test_every_section_in_order(self):
        r, section = self.run_with_driver([NVIDIA])
        sections = [r.report.find(s) for s in ("Adapters test ...\n", "\nChecking OpenGL... \n", HEADER,
                                                "\n*** ", "return value: ")]
        self.assertTrue(all(i >= 0 for i in sections) and sections == sorted(sections), sections)
        self.assertIn("\nDevice name: Fake GeForce\nSupported Vulkan version: 1.3.0\nCheck driver version...\n", section)
        if "error: Adapter info not found !\n" in section:
            # No NVIDIA adapter in this machine's inventory: the driver check fails, memory is enough.
            self.assertIn("* The device is NOT supported\n* Driver update could help\n", section)
            self.assertEqual(r.return_value & VK_BITS, 0x3000)
        else:
            self.assertIn("Checking driver date ", section)
            self.assertIn(r.return_value & VK_BITS, (0x2100, 0x3000))

    def test_failing_device_enumeration(self):
        r, section = self.run_with_driver([NVIDIA], enumeratePhysicalDevices={"failOn": "count"})
        self.assertEqual(section, HEADER + "Preparing physical devices ...\nerror: enumerate physical devices fails !\n"
                                           "\n* Vulkan is NOT supported !\n")
        self.assertEqual(r.return_value & VK_BITS, 0)


class WindowsVulkan(VulkanChecks, harness.WindowsCase):
    host_surfaces = ["VK_KHR_xlib_surface"]

    # Wine's video controller is dated 20220118: a policy that accepts it.
    ACCEPTING = "[tervask]\nversion=3\nVK NV driver date=20220101\n"

    def check_exit_code(self, r):
        self.assertEqual(r.exit_code, r.return_value)

    def test_supported_nvidia_device(self):
        r, section = self.run_with_driver([NVIDIA], ini=self.ACCEPTING)
        self.assertEqual(section, HEADER + "Preparing physical devices ...\nEnumerate 1 physical device...\n"
                                           "\nDevice name: Fake GeForce\nSupported Vulkan version: 1.3.0\n"
                                           "Check driver version...\n"
                                           "Checking driver date 20220118 (required 20220101)...OK\n"
                                           "Check memory...\nHeap 0 size: 8192 MB\nMemory OK\n"
                                           "* The device is supported\n"
                                           "\nSupportedVendors: 0x2100 ( NVIDIA )\n\n* Vulkan is supported \n")
        self.assertEqual(r.return_value & (VK_BITS | LOW_MEMORY), 0x2100)
        self.assertIn("\n*** Supported graphics card detected ! ***\n", r.report)

    def test_low_memory_and_old_driver_date(self):
        low = dict(NVIDIA, name="Fake GeForce Low", heaps=[{"mib": 16384, "flags": 0}, {"mib": 3700, "flags": 1}])
        r, section = self.run_with_driver([low], ini=self.ACCEPTING)
        self.assertIn("Heap 0 size: 16384 MB\nHeap 1 size: 3700 MB\nMemory less than 4GB\n* The device is supported\n",
                      section)
        self.assertEqual(r.return_value & (VK_BITS | LOW_MEMORY), 0x12100)

        # The default policy wants NVIDIA drivers from 20220210 on.
        r, section = self.run_with_driver([NVIDIA])
        self.assertIn("Checking driver date 20220118 (required 20220210)...Failed !\nCheck memory...\n"
                      "Heap 0 size: 8192 MB\nMemory OK\n* The device is NOT supported\n* Driver update could help\n"
                      "\nSupportedVendors: 0x3000 ( )\n", section)
        self.assertEqual(r.return_value & (VK_BITS | LOW_MEMORY), 0x3000)

    def test_vulkan_switched_off_in_the_prefix(self):
        r = self.run_tervask(env={"WINEDLLOVERRIDES": "vulkan-1=d"})
        self.check_exit_code(r)
        self.assertEqual(vulkan_section(r.report), HEADER + "error: invalid dynamic loader!\n")
        self.assertEqual(r.return_value & VK_BITS, 0)


if __name__ == "__main__":
    unittest.main()
