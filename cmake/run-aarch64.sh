#!/bin/sh
# Runs an aarch64 program of a cross build on this machine: qemu-aarch64-static with the
# cross toolchain's libraries. The arguments are qemu's: [-0 ARGV0] PROGRAM [ARGUMENTS...].
QEMU_LD_PREFIX=${QEMU_LD_PREFIX:-/usr/aarch64-linux-gnu}
export QEMU_LD_PREFIX
exec qemu-aarch64-static "$@"
