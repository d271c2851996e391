#!/usr/bin/env bash
# Builds the published programs and writes the release into dist/:
#   tervask-<version>-windows-x64.zip     tervask.exe, README.txt, LICENSE, THIRD_PARTY_NOTICES.txt
#   tervask-<version>-linux-x64.tar.gz    tervask, README.txt, LICENSE, THIRD_PARTY_NOTICES.txt
#   tervask-<version>-windows-x64.debug   the debug information of tervask.exe
#   tervask-<version>-linux-x64.debug     the debug information of tervask
#   SHA256SUMS                            the checksums of the four files above
#   SHA256SUMS.minisig                    the publisher's signature of SHA256SUMS (--minisign-key)
# The programs are stripped and name their debug file in a .gnu_debuglink section; a debugger
# finds it when it lies beside the program.
#
# Reproducible: the same commit gives the same bytes. Every time stamp is the commit's time
# (SOURCE_DATE_EPOCH), no build path enters the programs, the PE header carries no link time, and
# the archives list their entries sorted, with fixed times, owners and modes. A signature made with
# an RSA key at a fixed signing time is reproducible too.
#
#   --verify   build a second time from a clone of the commit in another folder, without the
#              compiler cache, and compare every file of dist/ byte for byte (with the same keys
#              when signing; with a non-RSA key, whose signatures differ on every run, the
#              Authenticode digests of tervask.exe are compared instead of its bytes).
#   --no-build stage, sign and archive the programs already built in build/linux and
#              build/windows instead of compiling them again (with --verify: the second
#              release is staged and signed from the same programs, which checks the packaging and
#              the signatures, not the compilation).
#   --out DIR  write the release into DIR instead of dist/ (a new or empty folder, or one that
#              holds a release).
#
# Signing, with the publisher's keys (nothing of them is kept, copied or printed):
#   --sign-pfx FILE --sign-password-file FILE
#              sign tervask.exe with Authenticode (SHA-256) with the certificate and key of the
#              PKCS#12 FILE, whose password is the first line of the password file; the signing
#              time is SOURCE_DATE_EPOCH. The signature is the last change to the staged program.
#   --timestamp-url URL
#              add an RFC 3161 time stamp from that server (not with --verify: a time stamp
#              differs on every run).
#   --minisign-key FILE [--minisign-password-file FILE]
#              sign SHA256SUMS with minisign, trusted comment "tervask <version>".
# Key and password files that others can read are refused. Every failure is one line on the
# standard error, and the output folder is left as it was: the release is written into a temporary
# folder beside it and moved in at the end.
set -euo pipefail

usage() {
  echo "usage: $0 [--verify] [--no-build] [--out DIR] [--sign-pfx FILE --sign-password-file FILE" \
       "[--timestamp-url URL]] [--minisign-key FILE [--minisign-password-file FILE]]" >&2
  exit 2
}

die() {
  echo "release: $*" >&2
  exit 1
}

# Paths on the command line are the caller's, relative to the caller's folder.
absolute() {
  case $1 in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$PWD/$1" ;;
  esac
}

verify=0
no_build=0
out=""
pfx=""
pfx_pass=""
timestamp_url=""
minisign_key=""
minisign_pass=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --verify) verify=1 ;;
    --no-build) no_build=1 ;;
    --out|--sign-pfx|--sign-password-file|--timestamp-url|--minisign-key|--minisign-password-file)
      [ "$#" -ge 2 ] && [ -n "$2" ] || usage
      case "$1" in
        --out) out=$(absolute "$2") ;;
        --sign-pfx) pfx=$(absolute "$2") ;;
        --sign-password-file) pfx_pass=$(absolute "$2") ;;
        --timestamp-url) timestamp_url=$2 ;;
        --minisign-key) minisign_key=$(absolute "$2") ;;
        --minisign-password-file) minisign_pass=$(absolute "$2") ;;
      esac
      shift ;;
    *) usage ;;
  esac
  shift
done

if [ -n "$pfx" ] && [ -z "$pfx_pass" ]; then
  die "--sign-pfx needs --sign-password-file FILE, the file that holds the PKCS#12 file's password"
fi
if [ -z "$pfx" ] && [ -n "$pfx_pass$timestamp_url" ]; then
  die "--sign-password-file and --timestamp-url belong to --sign-pfx FILE"
fi
if [ -z "$minisign_key" ] && [ -n "$minisign_pass" ]; then
  die "--minisign-password-file belongs to --minisign-key FILE"
fi
if [ "$verify" -eq 1 ] && [ -n "$timestamp_url" ]; then
  die "--verify cannot compare time-stamped releases (every time stamp differs): leave out --timestamp-url"
fi
# The signing options again, with absolute paths, for the second release of --verify.
key_args=()
[ -z "$pfx" ] || key_args+=(--sign-pfx "$pfx" --sign-password-file "$pfx_pass")
[ -z "$minisign_key" ] || key_args+=(--minisign-key "$minisign_key")
[ -z "$minisign_pass" ] || key_args+=(--minisign-password-file "$minisign_pass")

cd "$(dirname "$0")/.."
root=$(pwd)
if [ -z "$out" ]; then
  out=$root/dist
  out_name=dist/
else
  out_name=$out/
fi

# Temporary folders, removed however the script ends. A failed verification keeps its second
# release (keep_second).
temps=()
second=""
keep_second=0
cleanup() {
  local t
  for t in "${temps[@]}"; do
    rm -rf "$t"
  done
  if [ -n "$second" ] && [ "$keep_second" -eq 0 ]; then
    rm -rf "$second"
  fi
  return 0
}
trap cleanup EXIT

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

# ---- Signing ----------------------------------------------------------------------------------
# The keys stay where the caller keeps them: the tools read them from there. What the checks
# need of them (the certificates and the public key) goes into the work folder, outside the
# repository and the build tree; the private key itself only passes through a pipe.

need_tool() {
  command -v "$1" >/dev/null 2>&1 || die "$1 is not installed (Debian package $1); it is needed for $2"
}

# A key or password file: present, readable, private to its owner, and not empty.
check_private_file() {
  local file=$1 what=$2 mode
  [ -f "$file" ] || die "$what $file does not exist"
  [ -r "$file" ] || die "$what $file cannot be read"
  mode=$(stat -L -c %a "$file")
  if (( 8#$mode & 8#044 )); then
    die "$what $file can be read by others (mode $mode): make it private (chmod 600)"
  fi
  [ -s "$file" ] || die "$what $file is empty"
}

# The one line of a tool's output that names its failure: osslsigncode prints its errors on the
# standard output (2.5) or the standard error (2.9), each followed by "Failed".
tool_error() {
  local line
  line=$(grep -v -i -x -e 'failed' -e 'succeeded' -e '' -e 'password: *' "$1" |
         grep -i -m 1 -e fail -e error -e unable -e cannot -e invalid -e wrong -e 'no ' || true)
  [ -n "$line" ] || line=$(grep -v -x -e 'Failed' -e '' "$1" | head -n 1 || true)
  # OpenSSL's error lines: "<thread>:error:<code>:<library>:<function>:<reason>:<source>:<line>:".
  printf '%s\n' "${line:-no message}" | sed -E 's/^[0-9A-F]+:error:[0-9A-F]+:([^:]*):[^:]*:([^:]*):.*/\1: \2/'
}

pfx_legacy=()
read_pfx() {
  openssl pkcs12 -in "$pfx" -passin "file:$pfx_pass" "${pfx_legacy[@]}" "$@"
}

# Checks the PKCS#12 file before anything is built: its password, a certificate that belongs to its
# key, valid now and made for code signing. osslsigncode would sign with an expired certificate and
# succeed. Sets signer (the certificate's subject) and pfx_rsa (1 when a signature is reproducible:
# RSA with PKCS#1 v1.5 padding; ECDSA and RSA-PSS signatures differ on every run).
check_pfx() {
  need_tool osslsigncode "signing tervask.exe"
  need_tool openssl "checking the signing certificate"
  check_private_file "$pfx" "the signing key"
  check_private_file "$pfx_pass" "the password file"
  local err=$work/openssl.err cert found="" now not_before not_after
  if ! read_pfx -nokeys -out "$work/certs.pem" 2>"$err"; then
    if grep -q 'invalid password' "$err"; then
      die "wrong password for $pfx (from $pfx_pass)"
    elif grep -q -i 'unsupported' "$err"; then
      # Older PKCS#12 files (RC2 or 3DES encryption) need OpenSSL's legacy provider, which
      # osslsigncode loads by itself.
      pfx_legacy=(-legacy)
      read_pfx -nokeys -out "$work/certs.pem" 2>"$err" ||
        die "$pfx is an old PKCS#12 file whose encryption needs OpenSSL's legacy provider, which does not load here ($(tool_error "$err")): install it, or convert the file with openssl pkcs12 -legacy"
    else
      die "$pfx is not a PKCS#12 file that openssl can read ($(tool_error "$err"))"
    fi
  fi
  read_pfx -nocerts -nodes 2>"$err" | openssl pkey -pubout -out "$work/key.pub" 2>>"$err" ||
    die "$pfx holds no private key"
  awk -v dir="$work" '/-----BEGIN CERTIFICATE-----/ { n++; f = dir "/cert" n ".pem" }
                      f { print > f }
                      /-----END CERTIFICATE-----/ { close(f); f = "" }' "$work/certs.pem"
  for cert in "$work"/cert*.pem; do
    [ -e "$cert" ] || continue
    if [ "$(openssl x509 -in "$cert" -noout -pubkey)" = "$(cat "$work/key.pub")" ]; then
      found=$cert
      break
    fi
  done
  [ -n "$found" ] || die "the private key in $pfx matches none of its certificates"

  signer=$(openssl x509 -in "$found" -noout -subject -nameopt RFC2253 | sed 's/^subject=//')
  not_before=$(openssl x509 -in "$found" -noout -startdate | sed 's/^notBefore=//')
  not_after=$(openssl x509 -in "$found" -noout -enddate | sed 's/^notAfter=//')
  now=$(date +%s)
  [ "$(date -d "$not_before" +%s)" -le "$now" ] ||
    die "the certificate \"$signer\" in $pfx is not valid before $not_before"
  [ "$(date -d "$not_after" +%s)" -gt "$now" ] ||
    die "the certificate \"$signer\" in $pfx expired on $not_after"
  case "$(openssl x509 -in "$found" -noout -ext extendedKeyUsage 2>/dev/null)" in
    *"Code Signing"*) ;;
    *) die "the certificate \"$signer\" in $pfx is not for code signing (its extended key usage has no Code Signing)" ;;
  esac
  case "$(openssl x509 -in "$found" -noout -ext keyUsage 2>/dev/null)" in
    *"No extensions"*|"") ;;
    *"Digital Signature"*) ;;
    *) die "the certificate \"$signer\" in $pfx may not make signatures (its key usage has no Digital Signature)" ;;
  esac
  case "$(openssl x509 -in "$found" -noout -text)" in
    *"Public Key Algorithm: rsaEncryption"*) pfx_rsa=1 ;;
    *) pfx_rsa=0 ;;
  esac
}

# Checks the minisign secret key: private, and a password file when the key has a password (the
# second line of the key file holds the algorithm, "Ed", and the key derivation: "Sc" for
# scrypt, zeros for none). Without the check minisign would wait for a password that never comes.
check_minisign_key() {
  need_tool minisign "signing SHA256SUMS"
  check_private_file "$minisign_key" "the minisign key"
  [ -z "$minisign_pass" ] || check_private_file "$minisign_pass" "the minisign password file"
  local kind
  kind=$(sed -n 2p "$minisign_key" | base64 -d 2>/dev/null | od -An -tx1 -N4 | tr -d ' \n') || kind=""
  case "$kind" in
    45640000) ;;
    45645363) [ -n "$minisign_pass" ] ||
                die "the minisign key $minisign_key has a password: give it with --minisign-password-file FILE" ;;
    *) die "$minisign_key is not a minisign secret key" ;;
  esac
}

# Signs the staged tervask.exe in place, at the commit's time.
sign_program() {
  local program=$1 log=$work/osslsigncode.log
  local args=(sign -pkcs12 "$pfx" -readpass "$pfx_pass" -h sha256 -time "$SOURCE_DATE_EPOCH")
  [ -z "$timestamp_url" ] || args+=(-ts "$timestamp_url")
  if ! osslsigncode "${args[@]}" -in "$program" -out "$program.signed" >"$log" 2>&1 ||
     [ ! -s "$program.signed" ]; then
    die "osslsigncode could not sign tervask.exe: $(tool_error "$log")"
  fi
  mv -f "$program.signed" "$program"
}

# Signs SHA256SUMS of folder $1 with minisign; the trusted comment names the release (minisign's
# default holds the wall-clock time). The password, when there is one, comes on standard input.
sign_checksums() {
  local dir=$1 log=$work/minisign.log
  if ! minisign -S -s "$minisign_key" -m "$dir/SHA256SUMS" -x "$dir/SHA256SUMS.minisig" \
       -t "tervask $version" <"${minisign_pass:-/dev/null}" >"$log" 2>&1; then
    grep -q 'Wrong password' "$log" && die "wrong password for the minisign key $minisign_key (from $minisign_pass)"
    die "minisign could not sign SHA256SUMS: $(tool_error "$log")"
  fi
}

signer=""
pfx_rsa=1
if [ -n "$pfx$minisign_key" ]; then
  work=$(mktemp -d)
  temps+=("$work")
  [ -z "$pfx" ] || check_pfx
  [ -z "$minisign_key" ] || check_minisign_key
fi

# The output folder is replaced at the end: refuse one that holds anything but a release.
if [ "$out" != "$root/dist" ] && [ -d "$out" ]; then
  for f in "$out"/* "$out"/.[!.]*; do
    [ -e "$f" ] || continue
    case "$(basename "$f")" in
      tervask-*.zip|tervask-*.tar.gz|tervask-*.debug|SHA256SUMS|SHA256SUMS.minisig) ;;
      *) die "$out holds other files than a release ($(basename "$f")): give a new or empty folder" ;;
    esac
  done
fi
if [ "$no_build" -eq 1 ]; then
  for f in build/windows/tervask.exe build/linux/tervask; do
    [ -f "$f" ] || die "--no-build: $f is not built: run scripts/release.sh without --no-build first"
  done
fi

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

# Builds both programs (unless --no-build) and writes the release into $1. The programs are those
# of the linux and windows builds, which the tests run too: compiled with the release's settings
# (TERVASK_RELEASE), so an up-to-date build is taken as it is. --verify compiles every object anew.
build_release() {
  local out=$1 clean=()
  [ "$verify" -eq 0 ] || clean=(--clean-first)
  if [ "$no_build" -eq 0 ]; then
    cmake --preset linux >/dev/null
    cmake --build --preset linux -j"$jobs" "${clean[@]}" --target tervask
    cmake --preset windows >/dev/null
    cmake --build --preset windows -j"$jobs" "${clean[@]}" --target tervask
  fi

  rm -rf "$out"
  mkdir -p "$out"
  local stage
  stage=$(mktemp -d)
  temps+=("$stage")

  local win="tervask-$version-windows-x64" lin="tervask-$version-linux-x64"
  mkdir -p "$stage/$win" "$stage/$lin"

  split_debug x86_64-w64-mingw32- build/windows/tervask.exe "$stage/$win/tervask.exe" "$out/$win.debug"
  # The signature comes last: it covers the program as it is archived.
  [ -z "$pfx" ] || sign_program "$stage/$win/tervask.exe"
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
  [ -z "$minisign_key" ] || sign_checksums "$out"
  rm -rf "$stage"
}

# The release is written into a temporary folder beside the output folder (one file system: the
# move is a rename) and replaces it only when it is complete.
mkdir -p "$(dirname "$out")"
next=$(mktemp -d "$(dirname "$out")/.$(basename "$out").XXXXXX")
temps+=("$next")
build_release "$next/release"
chmod "$(printf '%o' $((8#777 & ~8#$(umask))))" "$next/release"
rm -rf "$out"
mv "$next/release" "$out"
echo "release $version written to $out_name:"
(cd "$out" && ls -l --time-style=+ | awk 'NR > 1 { printf "  %10d  %s\n", $5, $NF }')
if [ -n "$pfx" ]; then
  echo "tervask.exe signed by \"$signer\"${timestamp_url:+, time-stamped by $timestamp_url}"
fi
if [ -n "$minisign_key" ]; then
  echo "SHA256SUMS signed with minisign (SHA256SUMS.minisig, trusted comment \"tervask $version\")"
fi

# The Authenticode digest of a signed program, when the signature's digest matches the program.
authenticode_digest() {
  local log=$work/digest.log current calculated
  # No trusted CA here: only the digests of the output are read.
  osslsigncode verify -in "$1" >"$log" 2>&1 || true
  current=$(sed -n 's/^Current message digest *: *\([0-9A-Fa-f]*\).*/\1/p' "$log" | head -n 1)
  calculated=$(sed -n 's/^Calculated message digest *: *\([0-9A-Fa-f]*\).*/\1/p' "$log" | head -n 1)
  [ -n "$current" ] && [ "$current" = "$calculated" ] && printf '%s\n' "$current"
}

# Two Windows archives signed with a non-RSA key: the same entries, the same files but for
# tervask.exe, and the same Authenticode digest of tervask.exe.
same_signed_zip() {
  local a=$1 b=$2 dir entry da db
  [ "$(unzip -Z1 "$a")" = "$(unzip -Z1 "$b")" ] || return 1
  dir=$(mktemp -d -p "$work")
  unzip -q "$a" -d "$dir/a"
  unzip -q "$b" -d "$dir/b"
  while IFS= read -r entry; do
    case "$entry" in
      */) ;;
      */tervask.exe)
        da=$(authenticode_digest "$dir/a/$entry") || return 1
        db=$(authenticode_digest "$dir/b/$entry") || return 1
        [ "$da" = "$db" ] || return 1 ;;
      *) cmp -s "$dir/a/$entry" "$dir/b/$entry" || return 1 ;;
    esac
  done < <(unzip -Z1 "$a")
}

# Compares a file of two releases signed with a non-RSA key where the bytes may differ: the Windows
# archive by digest, SHA256SUMS but for the Windows archive's line, and each SHA256SUMS.minisig
# against its own SHA256SUMS. Prints the file's line when they agree.
same_but_signatures() {
  local name=$1 a=$2 b=$3
  case "$name" in
    *-windows-x64.zip)
      same_signed_zip "$a/$name" "$b/$name" || return 1
      echo "  same Authenticode digest  $name" ;;
    SHA256SUMS)
      [ "$(grep -v -e '-windows-x64\.zip$' "$a/$name")" = "$(grep -v -e '-windows-x64\.zip$' "$b/$name")" ] ||
        return 1
      echo "  identical but for the Windows archive's checksum  $name" ;;
    SHA256SUMS.minisig)
      [ -f "$work/minisign.pub" ] ||
        minisign -R -s "$minisign_key" -p "$work/minisign.pub" <"${minisign_pass:-/dev/null}" >/dev/null 2>&1 ||
        return 1
      minisign -V -q -p "$work/minisign.pub" -m "$a/SHA256SUMS" -x "$a/$name" >/dev/null 2>&1 || return 1
      minisign -V -q -p "$work/minisign.pub" -m "$b/SHA256SUMS" -x "$b/$name" >/dev/null 2>&1 || return 1
      [ "$(sed -n 3p "$a/$name")" = "$(sed -n 3p "$b/$name")" ] || return 1
      echo "  valid, same trusted comment  $name" ;;
    *) return 1 ;;
  esac
}

if [ "$verify" -eq 1 ]; then
  second=$(mktemp -d)
  if [ "$no_build" -eq 1 ]; then
    echo "verify: a second release of the programs in build/linux and build/windows, in $second"
    TERVASK_RELEASE_NO_DEPS=1 bash "$root/scripts/release.sh" --no-build --out "$second/dist" \
      "${key_args[@]}" >/dev/null
    other=$second/dist
  else
    echo "verify: a second build from a clone of $(git rev-parse --short HEAD) in $second, without the compiler cache"
    git clone -q --no-hardlinks "$root" "$second/tervask"
    git -C "$second/tervask" checkout -q "$(git rev-parse HEAD)"
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
      # The first build saw uncommitted changes: give the clone the same files.
      git diff HEAD | git -C "$second/tervask" apply
    fi
    (cd "$second/tervask" && CCACHE_DISABLE=1 TERVASK_RELEASE_NO_DEPS=1 bash scripts/release.sh \
       "${key_args[@]}" >/dev/null)
    other=$second/tervask/dist
  fi
  status=0
  digests=0
  for f in "$out"/*; do
    name=$(basename "$f")
    if cmp -s "$f" "$other/$name"; then
      echo "  identical  $name"
    elif [ "$pfx_rsa" -eq 0 ] && [ -f "$other/$name" ] && same_but_signatures "$name" "$out" "$other"; then
      digests=1
    else
      echo "  DIFFERENT  $name"
      status=1
    fi
  done
  if [ "$(ls "$out" | sort)" != "$(ls "$other" | sort)" ]; then
    echo "  the two builds wrote different files"
    status=1
  fi
  if [ "$status" -ne 0 ]; then
    keep_second=1
    echo "verify: the builds differ; the second build is kept in $(dirname "$other")" >&2
  elif [ "$digests" -eq 1 ]; then
    echo "verify: the two builds are identical but for the signatures, which a non-RSA key makes anew on every run; the signed contents are the same"
  else
    echo "verify: the two builds are byte-identical"
  fi
  exit "$status"
fi
