#!/usr/bin/env bash
# Runs a Windows program under Wine in the test prefix, on the test display.
# WINEPREFIX defaults to a throwaway prefix in the build tree; DISPLAY to the test Xvfb.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
: "${WINEPREFIX:=${TERVASK_WINEPREFIX:-$PWD/wineprefix}}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi
exec wine "$@"
