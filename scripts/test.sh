#!/usr/bin/env bash
# Builds everything and runs every test: unit tests natively (also with AddressSanitizer and
# UndefinedBehaviorSanitizer) and as a Windows program under Wine, end-to-end tests of the
# native program and of tervask.exe under Wine on Xvfb. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=2
cmake --preset linux
cmake --build --preset linux -j"$jobs"
cmake --preset linux-asan
cmake --build --preset linux-asan -j"$jobs" --target tervask_unit_tests
cmake --preset windows
cmake --build --preset windows -j"$jobs"

status=0
ctest --preset linux -j"$jobs" || status=1
ASAN_OPTIONS=detect_leaks=1 ctest --preset linux-asan -R '^unit$' || status=1
ctest --preset windows -j"$jobs" || status=1
exit "$status"
