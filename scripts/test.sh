#!/usr/bin/env bash
# Builds everything and runs every test: unit tests natively (also with AddressSanitizer and
# UndefinedBehaviorSanitizer) and as a Windows program under Wine, end-to-end tests of the
# native program and of tervask.exe under Wine on Xvfb, and a short run of each fuzz target.
# Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=2
cmake --preset linux
cmake --build --preset linux -j"$jobs"
cmake --preset linux-asan
cmake --build --preset linux-asan -j"$jobs"
cmake --preset windows
cmake --build --preset windows -j"$jobs"

# One X display for every test that needs one (OpenGL over GLX, Wine).
if [ -z "${TERVASK_DISPLAY:-}" ]; then
  displayfile=$(mktemp)
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$displayfile" 2>/dev/null &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$displayfile"' EXIT
  for _ in $(seq 1 300); do
    [ -s "$displayfile" ] && break
    sleep 0.1
  done
  export TERVASK_DISPLAY=":$(head -n 1 "$displayfile")"
  echo "X display for the tests: $TERVASK_DISPLAY"
fi

status=0
# The release once (dist/); the end-to-end tests check the archives' contents.
TERVASK_RELEASE_NO_DEPS=1 bash scripts/release.sh || status=1
ctest --preset linux -j"$jobs" || status=1
ASAN_OPTIONS=detect_leaks=1 ctest --preset linux-asan -R '^unit$' || status=1
# The system's OpenGL drivers keep a few bytes to the end of the process: leak checks
# stay with the unit tests, the end-to-end runs check every other kind of fault.
ASAN_OPTIONS=detect_leaks=0 ctest --preset linux-asan -R '^e2e_' -j"$jobs" || status=1
ctest --preset windows -j"$jobs" || status=1
# A few seconds of each fuzz target, so that they keep building and their seeds keep passing.
bash scripts/fuzz.sh 20 || status=1
exit "$status"
