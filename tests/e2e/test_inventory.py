"""The adapter inventory as the real program reports it: the count line and the caption lines,
and, through the OpenGL driver lines, the record of the adapter that OpenGL runs on.

Under Wine the oracle is Wine's own WMI, asked with wmic in the same prefix and on the same
display; natively it is this machine's sysfs and PCI ID database."""

import glob
import os
import re
import subprocess
import unittest

import harness

COUNT = re.compile(r"^(-?\d+) active video adapters were found\.$", re.M)
CAPTION = re.compile(r"^caption: (.*) $", re.M)


def adapter_section(report):
    """The report from "Adapters test ..." up to the OpenGL check."""
    start = report.index("Adapters test ...\n\n")
    end = report.find("Checking OpenGL", start)
    return report[start:] if end < 0 else report[start:end]


def summary(report):
    section = adapter_section(report)
    m = COUNT.search(section)
    if m is None:
        raise AssertionError("no count line in:\n" + section)
    return int(m.group(1)), CAPTION.findall(section[m.end():]), section[:m.start()]


class WineInventory(harness.WindowsCase):
    """What Wine's WMI reports shows up consistently in the report."""

    def wmi(self, env):
        """Wine's Win32_VideoController, one dict per controller, values as wmic prints them."""
        base = {k: v for k, v in os.environ.items() if k not in harness._SCRUBBED}
        base.update(env)
        base["DISPLAY"] = harness.x_display()
        base = harness.wine_env(base)
        props = ("ConfigManagerErrorCode", "Caption", "AdapterRAM", "DriverDate", "DriverVersion", "PNPDeviceID")
        out = subprocess.run(["wine", "wmic", "path", "Win32_VideoController", "get", ",".join(props)], env=base,
                             capture_output=True, timeout=harness.RUN_TIMEOUT).stdout
        text = out.decode("utf-16") if out.startswith(b"\xff\xfe") else out.decode("latin-1")
        lines = [line.rstrip() for line in text.replace("\r", "").split("\n")]
        # A table: one column per property, each value starting under its heading.
        header = lines[0]
        starts = sorted((header.index(p), p) for p in props)
        controllers = []
        for line in lines[1:]:
            if not line.strip():
                continue
            row = {}
            for i, (start, prop) in enumerate(starts):
                end = starts[i + 1][0] if i + 1 < len(starts) else len(line)
                row[prop] = line[start:end].strip()
            controllers.append(row)
        self.assertTrue(controllers, "Wine's WMI lists no video controller:\n" + text)
        return controllers

    def test_count_and_captions_follow_wines_wmi(self):
        r = self.run_tervask()
        controllers = self.wmi({})
        count, captions, before = summary(r.report)
        # WMI is set up, queried and read without a failure.
        self.assertNotRegex(before, r"Error|not found")
        enabled = [c for c in controllers if c["ConfigManagerErrorCode"] in ("0", "")]
        self.assertEqual(count, len(captions))
        self.assertLessEqual(count, len(enabled))
        for caption in captions:
            self.assertIn(caption, [c["Caption"].lower() for c in enabled])
        # Wine's one display device has the identifier PCI\VEN_0000&DEV_0000&..., which belongs
        # to none of its controllers: no adapter drives the desktop.
        self.assertEqual(count, 0, r.report)

    def test_record_of_the_opengl_adapter(self):
        # Mesa presents another vendor; Wine's WMI derives its controller from it.
        for vendor, name in (("NVIDIA Corporation", "nvidia"), ("ATI Technologies Inc.", "ati")):
            with self.subTest(vendor=vendor):
                env = {"force_gl_vendor": vendor}
                r = self.run_tervask(env=env)
                controllers = self.wmi(env)
                wanted = [c for c in controllers if name in c["Caption"].lower()]
                self.assertTrue(wanted, controllers)
                c = wanted[0]
                caption = c["Caption"].lower()
                count, _, _ = summary(r.report)
                self.assertEqual(count, 0)

                # AdapterRAM arrives as a signed 32-bit number; its 32 bits are the byte count.
                mb = (int(c["AdapterRAM"]) & 0xFFFFFFFF) >> 20
                self.assertIn("Memory size on %s is : %d MB%s\n" % (caption, mb, " or more" if mb >= 4095 else ""),
                              r.report)
                # Inactive: the version stays in the form WMI gave it, parsed into four parts.
                parts = [int(p) for p in re.split(r"[.-]", c["DriverVersion"]) if p][:4]
                parts += [0] * (4 - len(parts))
                self.assertIn("Check %s (%s) \ndriver version: %d.%d.%d.%d\n"
                              % ((caption, c["PNPDeviceID"].lower()) + tuple(parts)), r.report)
                self.assertIn("Checking driver date %s (required " % c["DriverDate"][:8], r.report)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().strip()
    except OSError:
        return None


def pci_name(ids, vendor, device):
    """"<vendor> <device>" from pci.ids, as lspci names a device."""
    vendor_name = device_name = None
    in_vendor = False
    for line in ids.splitlines():
        if not line or line.startswith("#"):
            continue
        if not line.startswith("\t"):
            if in_vendor:
                break
            if re.match(r"^[0-9a-f]{4}  ", line) and line[:4] == vendor:
                vendor_name, in_vendor = line[6:], True
        elif in_vendor and not line.startswith("\t\t") and line[1:5] == device and line[5:7] == "  ":
            device_name = line[7:]
            break
    if vendor_name is None:
        return "Vendor %s Device %s" % (vendor, device)
    if device_name is None:
        return "%s Device %s" % (vendor_name, device)
    return "%s %s" % (vendor_name, device_name)


class NativeInventory(harness.NativeCase):
    """The run's adapter lines against this machine's sysfs."""

    def test_adapter_lines_match_sysfs(self):
        ids = ""
        for place in ("/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids", "/usr/share/pci.ids"):
            if os.path.exists(place):
                ids = read(place)
                break
        displays, candidates, surely_active = [], [], []
        for dev in sorted(glob.glob("/sys/bus/pci/devices/*")):
            if ((int(read(dev + "/class") or "0", 16) >> 16) & 0xFF) != 0x03:
                continue
            displays.append(dev)
            uevent = read(dev + "/uevent") or ""
            driver = re.search(r"^DRIVER=(.*)$", uevent, re.M)
            if not driver:
                continue  # left out, as Windows leaves out a device without its driver
            caption = pci_name(ids, read(dev + "/vendor")[2:].lower(), read(dev + "/device")[2:].lower()).lower()
            candidates.append(caption)
            connectors = glob.glob(dev + "/drm/card*/card*-*")
            # An NVIDIA device without DRM connectors may still be active: NVIDIA's library
            # knows, so it is only a candidate here.
            if any(read(c + "/status") == "connected" and read(c + "/enabled") == "enabled" for c in connectors):
                surely_active.append(caption)

        r = self.run_tervask()
        count, captions, before = summary(r.report)
        if not displays:
            self.assertEqual(count, -1)
            self.assertEqual(before, "Adapters test ...\n\nError enumerating devices ! \n\n")
            self.assertEqual(captions, [])
            return
        self.assertNotIn("Error", before)
        self.assertEqual(count, len(captions))
        for caption in surely_active:
            self.assertIn(caption, captions)
        for caption in captions:
            self.assertIn(caption, candidates)


if __name__ == "__main__":
    unittest.main()
