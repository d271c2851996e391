#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the diagnostic need.
# Idempotent: packages already present are left alone; apt's lists are refreshed only
# when something is missing.
set -euo pipefail

# nlohmann-json3-dev serves both builds (the Windows build stages its header as it does the Vulkan
# headers); python3-jsonschema checks the run's document against its schema in the tests.
BUILD_PKGS=(cmake ninja-build g++ make pkg-config python3 libvulkan-dev libx11-dev libxcb1-dev libegl-dev libgl-dev
            pci.ids libgtest-dev googletest nlohmann-json3-dev python3-jsonschema)
# The fuzz targets (scripts/fuzz.sh, tests/fuzz): clang with its libFuzzer and sanitizer runtimes.
FUZZ_PKGS=(clang libclang-rt-14-dev)
RUN_PKGS=(libvulkan1 libgl1 libopengl0 libegl1 libx11-6 mesa-vulkan-drivers libgl1-mesa-dri libglx-mesa0 libegl-mesa0 vulkan-tools)
WIN_PKGS=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 xvfb xauth)
# The release (scripts/release.sh) and the installer recipes it is tested with: archives, the
# NSIS compiler, wixl and msitools for MSI packages, a PE reader; for a signed release
# osslsigncode (Authenticode), openssl (its checks of the certificate) and minisign.
RELEASE_PKGS=(zip unzip git binutils-mingw-w64-x86-64 nsis wixl msitools python3-pefile osslsigncode openssl minisign)
# The benchmark (scripts/bench.sh): the usual tools it compares with, an X server, and
# valgrind for its one instruction-count profile.
BENCH_PKGS=(mesa-utils xvfb xauth valgrind)

# Options: --native-only leaves out the Windows build, Wine and the fuzz targets' compiler;
# --bench adds the benchmark's packages, --fuzz the fuzz targets' (also with --native-only).
native_only=0
bench=0
fuzz=0
for arg in "$@"; do
  case "$arg" in
    --native-only) native_only=1 ;;
    --bench) bench=1 ;;
    --fuzz) fuzz=1 ;;
  esac
done

want=("${BUILD_PKGS[@]}" "${RUN_PKGS[@]}")
if [ "$native_only" -eq 0 ] || [ "$fuzz" -eq 1 ]; then
  want+=("${FUZZ_PKGS[@]}")
fi
if [ "$native_only" -eq 0 ]; then
  want+=("${WIN_PKGS[@]}" "${RELEASE_PKGS[@]}")
fi
if [ "$bench" -eq 1 ]; then
  want+=("${BENCH_PKGS[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
