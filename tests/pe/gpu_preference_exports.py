"""The built tervask.exe asks the switchable-graphics drivers for the high-performance GPU:
its own export table names NvOptimusEnablement and AmdPowerXpressRequestHighPerformance,
and both hold the DWORD 1 in the image as it is loaded.

Usage: gpu_preference_exports.py <tervask.exe>   (Debian's python3-pefile)
"""

import sys
import unittest

import pefile

EXE = None
WANTED = ("NvOptimusEnablement", "AmdPowerXpressRequestHighPerformance")


class GpuPreferenceExports(unittest.TestCase):
    def test_both_values_exported_as_one(self):
        pe = pefile.PE(EXE)
        self.assertTrue(pe.is_exe() and not pe.is_dll(), "the request must come from the executable itself")
        self.assertTrue(hasattr(pe, "DIRECTORY_ENTRY_EXPORT"), "the export directory is empty")
        exports = {s.name.decode(): s for s in pe.DIRECTORY_ENTRY_EXPORT.symbols if s.name}
        for name in WANTED:
            with self.subTest(name=name):
                self.assertIn(name, exports)
                symbol = exports[name]
                self.assertIsNone(symbol.forwarder)
                # A data export: its address lies in an initialised data section, not in code.
                section = pe.get_section_by_rva(symbol.address)
                self.assertIsNotNone(section)
                self.assertFalse(section.Characteristics & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_CNT_CODE"])
                self.assertEqual(pe.get_dword_at_rva(symbol.address), 1)


if __name__ == "__main__":
    EXE = sys.argv.pop(1)
    unittest.main(verbosity=2)
