#!/usr/bin/env bash
# Runs a Windows program under Wine in the test prefix.
# The prefix is TERVASK_WINEPREFIX (or ./wineprefix), created on first use; concurrent
# test processes wait for each other while it is made.
set -eu
: "${WINEPREFIX:=${TERVASK_WINEPREFIX:-$PWD/wineprefix}}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
  fi
) 9>"$WINEPREFIX/.tervask-lock"
exec wine "$@"
