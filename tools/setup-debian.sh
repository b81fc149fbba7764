#!/usr/bin/env bash
# Installs the Debian or Ubuntu packages one group of jobs needs, and nothing when they are all
# there already (then not even the package lists are fetched). This is the one list of the
# project's packages: the README's commands and .ci/run install through it.
#   build  compile zolt, the two programs, the tools and the tests, run the demo, and make the
#          Debian package (cpack finds its dependencies with dpkg-shlibdeps and file)
#   test   build, and everything the test suite runs beside the build (sox, ffmpeg, groff, ...)
#   ci     test, and the sanitizer, fuzzing, benchmark, packaging and cross builds of .ci/run
#   i386   Debian's i386 libraries zolt's i686 build links (adds the i386 architecture)
# Usage: tools/setup-debian.sh [--print] GROUP...
#   --print  only print the group's packages, one a line, and change nothing
set -euo pipefail

build=(cmake make g++ pkg-config libgtest-dev libcli11-dev libsndfile1-dev libfftw3-dev
       libavformat-dev libavcodec-dev libavutil-dev libtag1-dev libsoxr-dev
       lv2-dev dpkg-dev file)
test=(sox ffmpeg flac groff man-db util-linux binutils
      liblilv-dev lilv-utils pipewire-bin libspa-0.2-modules wireplumber dbus-daemon
      fluidsynth fluid-soundfont-gm parallel)
ci=(libgmock-dev libbenchmark-dev clang libclang-rt-14-dev strace debootstrap
    g++-i686-linux-gnu g++-aarch64-linux-gnu qemu-user-static libc6-i386 lib32stdc++6)
i386=(libsndfile1-dev:i386 libfftw3-dev:i386)

usage() {
  echo "usage: tools/setup-debian.sh [--print] build|test|ci|i386 ..." >&2
  exit 2
}

print=0
if [ "${1:-}" = --print ]; then print=1; shift; fi
[ $# -ge 1 ] || usage
packages=()
foreign=
for group in "$@"; do
  case $group in
    build) packages+=("${build[@]}") ;;
    test)  packages+=("${build[@]}" "${test[@]}") ;;
    ci)    packages+=("${build[@]}" "${test[@]}" "${ci[@]}") ;;
    i386)  packages+=("${i386[@]}"); foreign=i386 ;;
    *) echo "setup-debian: no group '$group'" >&2; usage ;;
  esac
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')

if [ "$print" -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# Debian, Ubuntu and their derivatives name these packages alike; elsewhere the names differ.
id_like=
if [ -r /etc/os-release ]; then id_like=$(. /etc/os-release && echo " ${ID:-} ${ID_LIKE:-} "); fi
if [[ ! $id_like =~ \ (debian|ubuntu)\  ]] || ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  echo "setup-debian: this is not a Debian or Ubuntu system, so nothing was installed." >&2
  echo "Install the equivalents of these Debian packages with your system's package manager," >&2
  echo "then run the rest of the command (from cmake on):" >&2
  echo "  ${packages[*]}" >&2
  exit 1
fi

# A name without an architecture means the machine's own (or an architecture-independent
# package): with i386 libraries beside the native ones, dpkg knows two of libsndfile1-dev.
native=$(dpkg --print-architecture)
installed() {
  local name=${1%%:*} arch=${1#*:}
  [ "$arch" != "$1" ] || arch=$native
  dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$name" 2>/dev/null | grep -qE "^installed ($arch|all)\$"
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ -n "$foreign" ] && [ "$native" != "$foreign" ] &&
   ! dpkg --print-foreign-architectures | grep -qx "$foreign"; then
  add_arch=1
else
  add_arch=0
fi
if [ ${#missing[@]} -eq 0 ] && [ "$add_arch" -eq 0 ]; then
  echo "setup-debian: all ${#packages[@]} packages of '$*' are installed"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "setup-debian: these packages are missing and sudo is not installed; as root, run:" >&2
  echo "  apt-get update && apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "setup-debian: installing ${missing[*]}"
if [ "$add_arch" -eq 1 ]; then "${as_root[@]}" dpkg --add-architecture "$foreign"; fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
