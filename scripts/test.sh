#!/usr/bin/env bash
# Set-up, build and test in one step on a fresh Debian 12 machine:
# installs the packages, configures with AddressSanitizer and
# UndefinedBehaviorSanitizer and shared area libraries, builds everything
# (the fuzz targets too) and runs every test, then runs each fuzz target for
# 30 s (fuzz.sh; FUZZ_SECONDS sets another time). Prints the wall time of each stage as it ends.
#
# The build uses clang: its sanitizer builds compile in about half the time
# of gcc's, and the fuzz targets come from the same build. The libraries are
# optimised (-O1, the sanitizers' advice), the test programs are not (-O0):
# their bodies run once and cost more to optimise than to run. Each area
# library, and the test programs of each folder, share a precompiled header
# of the most included headers (a third less compile time); a plain build
# compiles each file on its own.
# lld links the three hundred test programs in two thirds of ld's time.
set -euo pipefail
cd "$(dirname "$0")/.."

# stage <name> <command...>: runs the command and prints how long it took.
stage() {
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  echo "test.sh: stage \"$name\" took $((SECONDS - start)) s$([ "$rc" = 0 ] || echo ", failed with $rc")"
  return "$rc"
}

stage packages bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build-test}
configure() {
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIREL_SANITIZE=ON -DMIREL_SHARED_LIBS=ON -DMIREL_FUZZ=ON -DMIREL_BENCH=OFF -DMIREL_TEST_COMPILE_OPTIONS=-O0 -DMIREL_PCH=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld >/dev/null
}
stage configure configure
stage build cmake --build "$BUILD_DIR" -j"$(nproc)"
run_tests() { (cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)"); }
stage tests run_tests
stage fuzz env FUZZ_BUILD_DIR="$BUILD_DIR" FUZZ_SECONDS="${FUZZ_SECONDS:-30}" bash scripts/fuzz.sh
