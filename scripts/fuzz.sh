#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each on a scratch copy of its corpus
# (fuzz/corpus/<name>), with its dictionary (fuzz/dict/<name>.dict) when
# there is one. A crash, a sanitizer report, a leak, a time-out or running out
# of memory fails the run; the report and the reproducer's bytes in hex are
# printed, and the reproducer stays in <build>/fuzz-runs/<name>/.
#
#     bash scripts/fuzz.sh                              every target, 60 s each
#     FUZZ_SECONDS=600 bash scripts/fuzz.sh Calculator  one target, longer
#
# FUZZ_BUILD_DIR (build-fuzz) and FUZZ_JOBS (targets run at once: the cores)
# may be set too. Needs the packages of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

ALL_TARGETS=(XmlReader BinaryReader Json Calculator ProviderPath RichTextMarkup ImageReader ProgressiveJpeg)
# A minute per target: four minutes for the step on two cores.
SECONDS_EACH=${FUZZ_SECONDS:-60}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${FUZZ_JOBS:-$(nproc)}
if [ $# -gt 0 ]; then TARGETS=("$@"); else TARGETS=("${ALL_TARGETS[@]}"); fi

for t in "${TARGETS[@]}"; do
  case " ${ALL_TARGETS[*]} " in
    *" $t "*) ;;
    *) echo "fuzz.sh: no target $t (targets: ${ALL_TARGETS[*]})" >&2; exit 2 ;;
  esac
done
for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool is missing: run scripts/install-deps.sh" >&2; exit 2; }
done

# A build folder already configured with the fuzz targets (the test build of
# scripts/test.sh) is reused as it is; otherwise one is configured here.
if ! grep -qs '^MIREL_FUZZ:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIREL_FUZZ=ON -DMIREL_SANITIZE=ON -DMIREL_BENCH=OFF \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" >/dev/null
fi
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${TARGETS[@]/#/fuzz_}"

RUNS_DIR="$BUILD_DIR/fuzz-runs"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Runs one target in <runs>/<name>/: corpus copy, log, artifacts, exit code.
run_target() {
  local name=$1 dir="$RUNS_DIR/$1"
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  if [ -d "fuzz/corpus/$name" ]; then cp -R "fuzz/corpus/$name/." "$dir/corpus/"; fi
  local args=(-max_total_time="$SECONDS_EACH" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$dir/")
  if [ -f "fuzz/dict/$name.dict" ]; then args+=(-dict="fuzz/dict/$name.dict"); fi
  local rc=0
  # The outer limit only guards against a fuzzer that hangs outside an input.
  timeout -k 10 $((SECONDS_EACH + 300)) "$BUILD_DIR/fuzz/fuzz_$name" "${args[@]}" "$dir/corpus" \
    >"$dir/log" 2>&1 || rc=$?
  echo "$rc" >"$dir/rc"
}

# Prints the outcome of one target; false when it found something.
report_target() {
  local name=$1 dir="$RUNS_DIR/$1" rc
  rc=$(cat "$dir/rc" 2>/dev/null || echo missing)
  if [ "$rc" = 0 ]; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
    echo "fuzz_$name: no finding in ${runs:-?} runs (${SECONDS_EACH} s)"
    return 0
  fi
  echo "fuzz_$name: FAILED (exit $rc); the fuzzer's output ends:"
  tail -n 80 "$dir/log" | sed 's/^/    /'
  local found=0 artifact
  for artifact in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*; do
    [ -f "$artifact" ] || continue
    found=1
    echo "fuzz_$name: reproducer $artifact ($(wc -c <"$artifact") bytes), in hex:"
    od -An -tx1 -v "$artifact" | sed 's/^ */    /'
    echo "    rerun: $BUILD_DIR/fuzz/fuzz_$name $artifact"
  done
  if [ "$found" = 0 ]; then echo "fuzz_$name: no reproducer was written"; fi
  return 1
}

echo "Fuzzing ${TARGETS[*]} for ${SECONDS_EACH} s each, ${JOBS} at a time"
for t in "${TARGETS[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
  run_target "$t" &
done
wait

failed=0
for t in "${TARGETS[@]}"; do report_target "$t" || failed=$((failed + 1)); done
echo "fuzz: $((${#TARGETS[@]} - failed)) passed, $failed failed"
[ "$failed" = 0 ]
