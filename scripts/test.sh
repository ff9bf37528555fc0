#!/usr/bin/env bash
# Set-up, build and test in one step on a fresh Debian 12 machine:
# installs the packages, configures with AddressSanitizer and
# UndefinedBehaviorSanitizer and shared area libraries (a few gigabytes
# where static ones take tens), builds everything and runs every test, then
# builds the fuzz targets with clang and runs each for a minute (fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build-test}
# -O1 with line tables: the sanitizers' own advice, and close to half the compile
# time of -O2 -g.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIREL_SANITIZE=ON -DMIREL_SHARED_LIBS=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
(cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)")

bash scripts/fuzz.sh
