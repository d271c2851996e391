#!/usr/bin/env bash
# Builds everything and runs every test: unit tests natively (also with AddressSanitizer and
# UndefinedBehaviorSanitizer) and as a Windows program under Wine, end-to-end tests of the
# native program and of tervask.exe under Wine on Xvfb, the release and a short run of each fuzz
# target. Installs what it needs first. Prints the time of every phase and the total.
#
# The tests run the programs the release ships: the linux and windows builds are compiled as
# scripts/release.sh compiles them, and the release takes its programs from them. End-to-end
# cases are tests of their own, so that the cases that wait for hung drivers run side by side
# (tests/e2e/CMakeLists.txt); TERVASK_TEST_JOBS sets the parallel level (default 4 slots, of
# which a computing case takes 2).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=2
test_jobs=${TERVASK_TEST_JOBS:-4}
run_started=$SECONDS
phases=()
status=0

# phase NAME COMMAND...: runs the command, prints how long it took; a failing command fails
# the run at its end, after the other phases.
phase() {
  local name=$1 started=$SECONDS result=0
  shift
  echo "=== $name"
  "$@" || result=$?
  local took=$((SECONDS - started))
  local line
  line=$(printf '%-28s %3d:%02d%s' "$name" $((took / 60)) $((took % 60)) "$([ "$result" -eq 0 ] || echo '  FAILED')")
  phases+=("$line")
  echo "=== phase $line"
  [ "$result" -eq 0 ] || status=1
}

summary() {
  echo
  echo "Phase times:"
  printf '  %s\n' "${phases[@]}"
  local took=$((SECONDS - run_started))
  printf '  %-28s %3d:%02d\n' "total" $((took / 60)) $((took % 60))
}

build() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j"$jobs"
}

phase "dependencies" bash scripts/install-deps.sh
[ "$status" -eq 0 ] || { summary; exit 1; }

# A compiler cache speeds up builds when one is installed; it is never required. The release
# takes its programs from these builds, so no base folder: paths stay as the release has them.
unset CCACHE_BASEDIR
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi

phase "build linux" build linux
phase "build windows" build windows
if [ "$status" -ne 0 ]; then
  summary
  exit 1
fi

# One X display for every test that needs one (OpenGL over GLX, Wine). -noreset: an X server
# otherwise resets when its last client leaves, and a run connecting in that moment is refused
# (and the OpenGL worker then takes EGL instead of GLX).
if [ -z "${TERVASK_DISPLAY:-}" ]; then
  displayfile=$(mktemp)
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$displayfile" 2>/dev/null &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$displayfile"' EXIT
  for _ in $(seq 1 300); do
    [ -s "$displayfile" ] && break
    sleep 0.1
  done
  export TERVASK_DISPLAY=":$(head -n 1 "$displayfile")"
  echo "X display for the tests: $TERVASK_DISPLAY"
fi

# The sanitizer build and the fuzz targets compile while the native tests run: those spend
# most of their time waiting for hung drivers. Their times are printed when they are done.
background_log=$(mktemp)
(
  phases=()
  phase "build linux-asan (beside)" build linux-asan
  phase "build fuzz (beside)" env TERVASK_FUZZ_BUILD_ONLY=1 bash scripts/fuzz.sh
  printf '%s\n' "${phases[@]}" >"$background_log.phases"
  exit "$status"
) >"$background_log" 2>&1 &
background=$!

# The release once (dist/), from the programs just built; the end-to-end tests check its archives.
phase "release" env TERVASK_RELEASE_NO_DEPS=1 bash scripts/release.sh
phase "tests linux" ctest --preset linux -j"$test_jobs"

background_status=0
wait "$background" || background_status=$?
cat "$background_log"
while IFS= read -r line; do phases+=("$line"); done <"$background_log.phases"
rm -f "$background_log" "$background_log.phases"
if [ "$background_status" -ne 0 ]; then
  status=1
  summary
  exit 1
fi
# The system's OpenGL drivers keep a few bytes to the end of the process: leak checks
# stay with the unit tests, the end-to-end runs check every other kind of fault.
phase "tests linux-asan unit" env ASAN_OPTIONS=detect_leaks=1 ctest --preset linux-asan -R '^unit$'
phase "tests linux-asan e2e" env ASAN_OPTIONS=detect_leaks=0 ctest --preset linux-asan -R '^e2e_' -j"$test_jobs"
phase "tests windows" ctest --preset windows -j"$test_jobs"
# A few seconds of each fuzz target, so that they keep building and their seeds keep passing.
phase "fuzz" bash scripts/fuzz.sh 20

summary
exit "$status"
