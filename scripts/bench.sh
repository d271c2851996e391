#!/usr/bin/env bash
# Benchmark: tervask side by side with the usual tools (vulkaninfo --summary, glxinfo -B) and
# with the floor program (the bare driver calls of a capability check), whole-process runs,
# interleaved. Builds the native release program (and tervask.exe for the Wine scenario),
# installs what it needs, starts its own Xvfb when no X display is given.
#
#   bash scripts/bench.sh [--quick] [--runs N] [--no-wine] [--no-callgrind]
#
#   --quick         5 counted runs per program instead of 15
#   --runs N        N counted runs per program
#   --no-wine       skip the Wine scenario (skipped anyway when Wine is not installed)
#   --no-callgrind  skip the one instruction-count profile of tervask
#
# The X display: TERVASK_DISPLAY, else DISPLAY, else an Xvfb of its own.
# Prints a table per scenario and one "BENCH key=value ..." line per scenario. Exits 0 after a
# run that measured, whatever the programs measured returned.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

runs=15
wine=1
runner_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) runs=5 ;;
    --runs) runs="$2"; shift ;;
    --no-wine) wine=0 ;;
    --no-callgrind) runner_args+=(--no-callgrind) ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

if [ "$wine" -eq 1 ]; then
  bash scripts/install-deps.sh --bench
else
  bash scripts/install-deps.sh --native-only --bench
fi

echo "building the native release program, the floor program and the fake Vulkan driver ..."
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j2 --target tervask tervask_bench_floor tervask_fake_icd >/dev/null

wineprefix="$repo/build/windows/bench-wineprefix"
if [ "$wine" -eq 1 ] && command -v wine >/dev/null && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "building tervask.exe ..."
  if cmake --preset windows >/dev/null && cmake --build --preset windows -j2 --target tervask >/dev/null; then
    runner_args+=(--windows-exe "$repo/build/windows/tervask.exe" --wineprefix "$wineprefix")
  else
    echo "the Windows build failed: the Wine scenario is skipped" >&2
  fi
elif [ "$wine" -eq 1 ]; then
  echo "Wine or MinGW-w64 is not installed: the Wine scenario is skipped"
fi

display="${TERVASK_DISPLAY:-${DISPLAY:-}}"
xvfb_pid=""
# Each step an 'if': under set -e a false test as the trap's last command would become the
# script's exit status.
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "${displayfile:-}" ]; then rm -f "$displayfile"; fi
}
trap cleanup EXIT
if [ -z "$display" ]; then
  displayfile=$(mktemp)
  # -noreset: a server that resets when its last client leaves refuses a program that
  # connects in that moment.
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$displayfile" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 1 300); do
    [ -s "$displayfile" ] && break
    sleep 0.1
  done
  display=":$(head -n 1 "$displayfile")"
  echo "X display of the benchmark: $display (Xvfb)"
fi

if [[ " ${runner_args[*]} " == *" --windows-exe "* ]]; then
  # The Wine prefix is made once and kept in the build folder.
  mkdir -p "$wineprefix"
  if [ ! -f "$wineprefix/system.reg" ]; then
    echo "creating the Wine prefix ..."
    DISPLAY="$display" WINEPREFIX="$wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
      wineboot --init >/dev/null 2>&1 || true
    WINEPREFIX="$wineprefix" wineserver -w || true
  fi
fi

echo "machine: $(nproc) cores, $(free -m | awk '/^Mem:/ {print $2}') MiB memory," \
     "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
     "Mesa $(dpkg-query -W -f='${Version}' libgl1-mesa-dri 2>/dev/null || echo '?')," \
     "kernel $(uname -r)"
# Other work on the machine shows in the wall times: the load before and after the runs says how much.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 tests/bench/bench.py --build build/linux-release --display "$display" --runs "$runs" "${runner_args[@]}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
