#!/usr/bin/env bash
# Builds the published programs and writes the release into dist/:
#   tervask-<version>-windows-x64.zip     tervask.exe, README.txt, LICENSE, THIRD_PARTY_NOTICES.txt
#   tervask-<version>-linux-x64.tar.gz    tervask, README.txt, LICENSE, THIRD_PARTY_NOTICES.txt
#   tervask-<version>-windows-x64.debug   the debug information of tervask.exe
#   tervask-<version>-linux-x64.debug     the debug information of tervask
#   SHA256SUMS                            the checksums of the four files above
# The programs are stripped and name their debug file in a .gnu_debuglink section; a debugger
# finds it when it lies beside the program.
#
# Reproducible: the same commit gives the same bytes. Every time stamp is the commit's time
# (SOURCE_DATE_EPOCH), no build path enters the programs, the PE header carries no link time, and
# the archives list their entries sorted, with fixed times, owners and modes.
#
#   --verify   build a second time from a clone of the commit in another folder, without the
#              compiler cache, and compare every file of dist/ byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

verify=0
for arg in "$@"; do
  case "$arg" in
    --verify) verify=1 ;;
    *) echo "usage: $0 [--verify]" >&2; exit 2 ;;
  esac
done

if [ -z "${TERVASK_RELEASE_NO_DEPS:-}" ]; then
  bash scripts/install-deps.sh
fi

version=$(sed -n 's/^project(tervask VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }

if git rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release: the working tree has uncommitted changes; the archives will not match the commit" >&2
  fi
elif [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(stat -c %Y CMakeLists.txt)
  echo "release: not a git checkout; the time stamps are those of CMakeLists.txt (set SOURCE_DATE_EPOCH)" >&2
fi
export SOURCE_DATE_EPOCH
# zip stores local time: one zone for every build.
export TZ=UTC LC_ALL=C
# A compiler cache with a base folder rewrites source paths to relative ones, which end up in the
# debug information: the release is compiled as if there were no cache.
unset CCACHE_BASEDIR

jobs=${TERVASK_JOBS:-2}

# Clears the time stamp of a PE file's header. The linker leaves it 0 (--no-insert-timestamp), but
# objcopy and strip write a new one into every PE file they produce.
clear_pe_timestamp() {
  local file=$1 header
  header=$(od -An -t u4 -j 60 -N 4 "$file" | tr -d ' ')
  printf '\0\0\0\0' | dd of="$file" bs=1 seek=$((header + 8)) conv=notrunc status=none
}

# Splits the debug information off a program: $1 objcopy prefix ("" or x86_64-w64-mingw32-),
# $2 program, $3 stripped program to write, $4 debug file to write (its name is what the program
# records, with a checksum of its contents).
split_debug() {
  local tools=$1 program=$2 stripped=$3 debug=$4
  "${tools}objcopy" --only-keep-debug "$program" "$debug"
  [ -z "$tools" ] || clear_pe_timestamp "$debug"
  chmod 0644 "$debug"
  "${tools}strip" --strip-all -o "$stripped.tmp" "$program"
  (cd "$(dirname "$debug")" && "${tools}objcopy" --add-gnu-debuglink="$(basename "$debug")" \
    "$stripped.tmp" "$stripped")
  [ -z "$tools" ] || clear_pe_timestamp "$stripped"
  rm -f "$stripped.tmp"
}

# Text files of the archive: README.txt with the version filled in; CR LF line ends on Windows.
stage_texts() {
  local dir=$1 line_ends=$2
  sed "s/@VERSION@/$version/g" packaging/README.txt >"$dir/README.txt"
  cp LICENSE "$dir/LICENSE"
  cp packaging/THIRD_PARTY_NOTICES.txt "$dir/THIRD_PARTY_NOTICES.txt"
  if [ "$line_ends" = crlf ]; then
    for f in README.txt LICENSE THIRD_PARTY_NOTICES.txt; do
      sed -i 's/$/\r/' "$dir/$f"
    done
  fi
}

# Every entry of a staged folder: regular files 0644 (programs 0755), folders 0755, the commit's time.
normalize() {
  local dir=$1
  find "$dir" -type d -exec chmod 0755 {} +
  find "$dir" -type f -exec chmod 0644 {} +
  find "$dir" -type f \( -name tervask -o -name tervask.exe \) -exec chmod 0755 {} +
  find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# Builds both programs and writes the release into $1. The programs are those of the linux and
# windows builds, which the tests run too: compiled with the release's settings (TERVASK_RELEASE),
# so an up-to-date build is taken as it is. --verify compiles every object anew.
build_release() {
  local out=$1 clean=()
  [ "$verify" -eq 0 ] || clean=(--clean-first)
  cmake --preset linux >/dev/null
  cmake --build --preset linux -j"$jobs" "${clean[@]}" --target tervask
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j"$jobs" "${clean[@]}" --target tervask

  rm -rf "$out"
  mkdir -p "$out"
  local stage
  stage=$(mktemp -d)

  local win="tervask-$version-windows-x64" lin="tervask-$version-linux-x64"
  mkdir -p "$stage/$win" "$stage/$lin"

  split_debug x86_64-w64-mingw32- build/windows/tervask.exe "$stage/$win/tervask.exe" "$out/$win.debug"
  stage_texts "$stage/$win" crlf
  normalize "$stage/$win"
  touch -d "@$SOURCE_DATE_EPOCH" "$out/$win.debug"
  (cd "$stage" && find "$win" -print | sort | zip -X -D -q -9 "$out/$win.zip" -@)

  split_debug "" build/linux/tervask "$stage/$lin/tervask" "$out/$lin.debug"
  stage_texts "$stage/$lin" lf
  normalize "$stage/$lin"
  touch -d "@$SOURCE_DATE_EPOCH" "$out/$lin.debug"
  (cd "$stage" && tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
     --format=gnu -cf - "$lin" | gzip -n -9 >"$out/$lin.tar.gz")

  (cd "$out" && sha256sum "$win.zip" "$lin.tar.gz" "$win.debug" "$lin.debug" >SHA256SUMS)
  rm -rf "$stage"
}

rm -rf "$root/dist"
build_release "$root/dist"
echo "release $version written to dist/:"
(cd dist && ls -l --time-style=+ | awk 'NR > 1 { printf "  %10d  %s\n", $5, $NF }')

if [ "$verify" -eq 1 ]; then
  second=$(mktemp -d)
  trap 'rm -rf "$second"' EXIT
  echo "verify: a second build from a clone of $(git rev-parse --short HEAD) in $second, without the compiler cache"
  git clone -q --no-hardlinks "$root" "$second/tervask"
  git -C "$second/tervask" checkout -q "$(git rev-parse HEAD)"
  if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    # The first build saw uncommitted changes: give the clone the same files.
    git diff HEAD | git -C "$second/tervask" apply
  fi
  (cd "$second/tervask" && CCACHE_DISABLE=1 TERVASK_RELEASE_NO_DEPS=1 bash scripts/release.sh >/dev/null)
  status=0
  for f in dist/*; do
    if cmp -s "$f" "$second/tervask/$f"; then
      echo "  identical  $(basename "$f")"
    else
      echo "  DIFFERENT  $(basename "$f")"
      status=1
    fi
  done
  if [ "$(ls dist | sort)" != "$(ls "$second/tervask/dist" | sort)" ]; then
    echo "  the two builds wrote different files"
    status=1
  fi
  if [ "$status" -eq 0 ]; then
    echo "verify: the two builds are byte-identical"
  else
    trap - EXIT
    echo "verify: the builds differ; the second build is kept in $second/tervask" >&2
  fi
  exit "$status"
fi
