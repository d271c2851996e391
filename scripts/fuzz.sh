#!/usr/bin/env bash
# Fuzzes what a driver or a file feeds the run (tests/fuzz): the worker's framed messages,
# the OpenGL and Vulkan records with their judges, the INI document, the rules file and the PCI
# ID database.
# Builds the targets with clang's libFuzzer (address and undefined-behaviour checks on), then
# runs each for its share of the time, one after the other, one process at a time.
#
#   bash scripts/fuzz.sh [total-seconds] [target ...]
#
# total-seconds (default 300) is shared evenly by the targets; naming targets (probe_stream,
# gl_record, vulkan_record, ini_document, pci_ids, rules) runs only those. Inputs that grow the
# coverage are kept in build/fuzz/corpus/<target> beside the committed seeds
# (tests/fuzz/corpus/<target>, never written); a finding lands in build/fuzz/findings/<target>.
# Prints the executions and findings of each target; exits 1 when any target found something.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

total=300
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  total="$1"
  shift
fi
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(probe_stream gl_record vulkan_record ini_document pci_ids rules)

bash scripts/install-deps.sh --native-only --fuzz

build="$repo/build/fuzz"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S tests/fuzz -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
fi
# Quiet while it builds; the compiler's messages when it does not.
if ! buildlog=$(cmake --build "$build" -j2 --target $(printf 'fuzz_%s ' "${targets[@]}") 2>&1); then
  printf '%s\n' "$buildlog" >&2
  echo "fuzz: the targets do not build" >&2
  exit 1
fi

# TERVASK_FUZZ_BUILD_ONLY=1: build the targets and stop (scripts/test.sh builds them while other
# tests run, and runs them later).
[ -z "${TERVASK_FUZZ_BUILD_ONLY:-}" ] || exit 0

each=$(( total / ${#targets[@]} ))
[ "$each" -ge 1 ] || each=1
status=0
summary=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  log="$build/$target.log"
  # Findings of earlier runs stay where they are; only this run's count.
  marker="$build/$target.start"
  touch "$marker"
  # -malloc_limit_mb: a single allocation above 16 MiB is a finding (a decoder that trusts a
  # count: no input here needs more than a few times its own size); -timeout: one input taking
  # more than 30 s is a finding (a parser that loops; every input here takes milliseconds, the
  # margin is for a busy machine).
  set +e
  "$build/fuzz_$target" -max_total_time="$each" -timeout=30 -malloc_limit_mb=16 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "tests/fuzz/corpus/$target" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  found=$(find "$findings" -type f -newer "$marker" | wc -l)
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    status=1
    echo "fuzz_$target: FINDING (exit $rc), see $log and $findings" >&2
    tail -n 30 "$log" >&2
  fi
  summary+=("$(printf '%-14s %6ss %12s executions  %s findings' "$target" "$each" "${runs:-?}" "$found")")
done
printf '%s\n' "${summary[@]}"
exit "$status"
