#!/usr/bin/env bash
# The two programs link nothing that zolt brings in: their dynamic dependencies (readelf's
# NEEDED entries) are the C and C++ runtime only, while zolt links libsndfile. The LV2 plugin,
# where it is built, links FFTW and the runtime, no file library.
# Usage: program_dependencies_test.sh BUILD_DIR
set -u
build=${1:?usage: program_dependencies_test.sh BUILD_DIR}
failed=0
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' '; }
allowed='^(libc\.so\.6|libm\.so\.6|libstdc\+\+\.so\.6|libgcc_s\.so\.1|ld-linux.*|libasan\.so.*|libubsan\.so.*)$'
for program in zolt-spectral zolt-classic; do
  list=$(needed "$build/$program")
  for lib in $list; do
    [[ $lib =~ $allowed ]] || { echo "FAIL: $program needs $lib (all: $list)"; failed=1; }
  done
done
grep -q 'libsndfile' <<<"$(needed "$build/zolt")" || { echo "FAIL: zolt does not link libsndfile"; failed=1; }
plugin=$build/lv2/zolt.lv2/zolt.so
if [ -e "$plugin" ]; then
  list=$(needed "$plugin")
  for lib in $list; do
    [[ $lib =~ $allowed || $lib =~ ^libfftw3f(_threads)?\.so\.3$ ]] ||
      { echo "FAIL: the plugin needs $lib (all: $list)"; failed=1; }
  done
fi
[ "$failed" -eq 0 ] && echo "dependencies: the two programs need only the C and C++ runtime"
exit "$failed"
