"""Lists the end-to-end cases of one build, one line each, for the build to register every case
as a test of its own (so that cases that wait run beside each other):

    <module>.<class>.<method> <load>

<load> says what a case asks of the machine while it runs: "waits" (it spends its time waiting
for hung drivers and time limits, and can run beside others), "computes" (the default) or
"machine" (it starts many runs at once and wants the machine to itself). A class or a method
says so with harness.waits or harness.whole_machine.

Usage: cases.py native|windows
"""

import glob
import importlib
import inspect
import os
import sys
import unittest


def main():
    mode = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, here)
    os.environ["TERVASK_E2E_MODE"] = mode
    import harness

    base = harness.NativeCase if mode == "native" else harness.WindowsCase
    loader = unittest.TestLoader()
    lines = []
    for path in sorted(glob.glob(os.path.join(here, "test_*.py"))):
        module_name = os.path.splitext(os.path.basename(path))[0]
        module = importlib.import_module(module_name)
        for class_name, cls in inspect.getmembers(module, inspect.isclass):
            if cls.__module__ != module_name or not issubclass(cls, base):
                continue
            for method in loader.getTestCaseNames(cls):
                function = getattr(cls, method)
                load = getattr(function, "e2e_load", getattr(cls, "e2e_load", "computes"))
                lines.append("%s.%s.%s %s" % (module_name, class_name, method, load))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
