#!/usr/bin/env bash
# Builds the native program and runs the diagnostic once, in the current folder: the report
# is written here, the settings file beside the program (build/linux/tervask.ini).
# Arguments are passed on to the program (one argument sends the report to the null device).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

bash "$repo/scripts/install-deps.sh" --native-only
(cd "$repo" && cmake --preset linux >/dev/null && cmake --build --preset linux -j2 --target tervask >/dev/null)

marker=$(mktemp)
trap 'rm -f "$marker"' EXIT
touch -d '-1 second' "$marker"
set +e
"$repo/build/linux/tervask" "$@" >/dev/null
status=$?
set -e

report=$(find . -maxdepth 1 -name 'tervask_*.txt' -newer "$marker" -printf '%f\n' 2>/dev/null | head -n 1)
if [ -n "$report" ]; then
  echo "report: $(pwd)/$report"
  mask=$(sed -n 's/^return value: //p' "$report" | tail -n 1)
  echo "result mask: $mask (exit status $status: the low 8 bits of the mask)"
else
  echo "report: none (null device, or the current folder is not writable)"
  echo "exit status: $status (the low 8 bits of the result mask)"
fi
echo "settings: $repo/build/linux/tervask.ini"
