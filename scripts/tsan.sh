#!/usr/bin/env bash
# Builds the test programs of the threaded areas under ThreadSanitizer (gcc,
# shared area libraries, -O1 -g1) and runs each through CTest, so with the
# environment CTest gives it, TSAN_RUNS times. Prints one line per program and
# the reports of every race in our code, each distinct report once. A report
# none of whose frames lies in a program or library this build made (only the
# media library's, the C and C++ libraries' and the sanitizer's own) is
# third-party: counted apart, each distinct one printed once at the end, and
# it does not fail the run. Races that scripts/tsan.supp names are counted
# apart as third-party too. Nothing else but a race in our code or a failing
# test fails the run.
#
#     bash scripts/tsan.sh                    every threaded area's program
#     bash scripts/tsan.sh CurlManager Vlc    those whose name holds a word
#     bash scripts/tsan.sh --self-test FIXTURE...   the reports' sorting only
#
# TSAN_BUILD_DIR (build-tsan), TSAN_BUILD_JOBS (compile jobs: 3), TSAN_JOBS
# (programs run at once: 3), TSAN_RUNS (3) and TSAN_TIMEOUT (seconds per
# program run: 900) may be set too. The reports stay in <build>/tsan-runs/.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
BUILD_JOBS=${TSAN_BUILD_JOBS:-3}
JOBS=${TSAN_JOBS:-3}
RUNS=${TSAN_RUNS:-3}
TIMEOUT=${TSAN_TIMEOUT:-900}
SUPPRESSIONS=$PWD/scripts/tsan.supp

# The reports in TSan's logs <file>... of one side: "ours" (a frame in a
# program or library named in file <modules>, or in no known module) or
# "theirs" (every frame elsewhere); each distinct report once (addresses and
# the numbers of threads, mutexes and processes aside) with how often it came.
# With "count" only the number of reports and of distinct ones.
reports() {  # side modules count|text file...
  local side=$1 modules=$2 form=$3
  shift 3
  # No log at all is no report (cat fails on the unmatched pattern).
  { cat "$@" 2>/dev/null || true; } | awk -v side="$side" -v modules="$modules" -v form="$form" '
    BEGIN { while ((getline name < modules) > 0) own[name] = 1 }
    /^WARNING: ThreadSanitizer:/ { inside = 1; text = ""; mine = 0; creation = 0 }
    inside { text = text $0 "\n" }
    # Where a thread was made says nothing of who raced on it: a race
    # inside the media library stays third-party on threads our calls started.
    inside && /^ *Thread T[0-9]+ .*created by/ { creation = 1 }
    inside && /^ *$/ { creation = 0 }
    # A frame, or a location, names its module; a frame without one is ours.
    inside && !creation && match($0, /\([^()]*\+0x[0-9a-f]+\)$/) {
      module = substr($0, RSTART + 1, RLENGTH - 2)
      sub(/\+0x[0-9a-f]+$/, "", module)
      if (module in own) mine = 1
    }
    inside && !creation && /^ *#[0-9]+ / && !/\([^()]*\+0x[0-9a-f]+\)$/ { mine = 1 }
    inside && /^SUMMARY: ThreadSanitizer:/ {
      inside = 0
      if ((side == "ours") != mine) next
      total++
      key = text
      gsub(/0x[0-9a-f]+|pid=[0-9]+|T[0-9]+|M[0-9]+|tid=[0-9]+/, "", key)
      if (!(key in seen)) { order[++count] = key; first[key] = text }
      seen[key]++
    }
    END {
      if (form == "count") { printf "%d %d\n", total, count; exit }
      for (i = 1; i <= count; ++i) printf "(%d times)\n%s\n", seen[order[i]], first[order[i]]
    }'
}

# --self-test FIXTURE...: a TSan log whose "# modules:" line names the build's
# programs and libraries and whose "# expect:" line gives "ours N theirs M
# (D distinct)": how its reports are sorted.
if [ "${1:-}" = --self-test ]; then
  shift
  failed=0
  for fixture in "$@"; do
    modules=$(mktemp)
    sed -n 's/^# modules: *//p' "$fixture" | tr ' ' '\n' | sed '/^$/d' >"$modules"
    expected=$(sed -n 's/^# expect: *//p' "$fixture")
    read -r ours _ < <(reports ours "$modules" count "$fixture")
    read -r theirs distinct < <(reports theirs "$modules" count "$fixture")
    judged="ours $ours theirs $theirs ($distinct distinct)"
    rm -f "$modules"
    if [ "$judged" = "$expected" ]; then echo "tsan.sh: $fixture: $judged, as expected"
    else echo "tsan.sh: $fixture: $judged, not $expected"; failed=1
    fi
  done
  exit "$failed"
fi

# The areas with threads of their own or of libcurl and libvlc: the framework's
# Core, Periphery, Video and ImageSequences, the back-end protocols, the ads,
# the host, and the application's player, spectrum, analytics and cache tests.
THREADED='^test_(Core|Periphery|Video|ImageSequences|Protocols|Absolute|EPG|Halden|Interfaces|Model|YouboraAnalytics|VAST|Host|HostX11|DemoSkin)_'
THREADED+='|^test_Zemo_(Player[A-Za-z]*|Frequencies[A-Za-z]*|Analytics[A-Za-z]*|[A-Za-z]*Cache)Test$'

FLAGS="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIREL_SANITIZE=OFF -DMIREL_SHARED_LIBS=ON -DMIREL_BENCH=OFF -DMIREL_FUZZ=OFF \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null

mapfile -t PROGRAMS < <(ctest --test-dir "$BUILD_DIR" -N | sed -n 's/^ *Test *#[0-9]*: *//p' | grep -E "$THREADED" || true)
if [ $# -gt 0 ]; then
  mapfile -t PROGRAMS < <(printf '%s\n' "${PROGRAMS[@]}" | grep -F "${@/#/-e}" || true)
fi
if [ ${#PROGRAMS[@]} = 0 ]; then
  echo "tsan.sh: no threaded area's test program matches: $*" >&2
  exit 2
fi
cmake --build "$BUILD_DIR" -j"$BUILD_JOBS" --target "${PROGRAMS[@]}"

RUNS_DIR="$(cd "$BUILD_DIR" && pwd)/tsan-runs"
rm -rf "$RUNS_DIR"

# Runs one program TSAN_RUNS times in <runs>/<name>/: TSan's logs (tsan.<pid>),
# CTest's output, the exit code of the last failing run (0 when none failed).
# TSan leaves the exit code alone (exitcode=0): its reports are judged from
# the logs, where a third-party one must not fail the program.
run_program() {
  local name=$1 dir="$RUNS_DIR/$1" rc=0 run
  mkdir -p "$dir"
  for ((run = 1; run <= RUNS; ++run)); do
    TSAN_OPTIONS="suppressions=$SUPPRESSIONS:print_suppressions=1:log_path=$dir/tsan:second_deadlock_stack=1:exitcode=0" \
      ctest --test-dir "$BUILD_DIR" -R "^$name\$" --timeout "$TIMEOUT" --output-on-failure >>"$dir/ctest.log" 2>&1 || rc=$?
  done
  echo "$rc" >"$dir/rc"
}

# What the suppressions matched in <dir>'s logs, summed: "<count> <kind>:<pattern>, ...".
third_party() {
  { cat "$1"/tsan.* 2>/dev/null || true; } | awk '
    /^ThreadSanitizer: Matched [0-9]+ suppressions/ { inside = 1; next }
    inside && /^ *[0-9]+ [a-z_]+:/ { sum[$2] += $1; next }
    { inside = 0 }
    END { sep = ""; for (s in sum) { printf "%s%d %s", sep, sum[s], s; sep = ", " } }'
}

# Prints the outcome of one program; false when it found a race or failed.
report_program() {
  local name=$1 dir="$RUNS_DIR/$1" rc races theirs distinct others
  rc=$(cat "$dir/rc" 2>/dev/null || echo missing)
  read -r races _ < <(reports ours "$MODULES" count "$dir"/tsan.*)
  read -r theirs distinct < <(reports theirs "$MODULES" count "$dir"/tsan.*)
  others=$(third_party "$dir")
  [ "$theirs" = 0 ] || others="$theirs without a frame of ours ($distinct distinct)${others:+, $others}"
  others=${others:+; third-party: $others}
  if [ "$races" -gt 0 ]; then
    echo "$name: RACE in our code ($races reports in $RUNS runs$others); each distinct report:"
    reports ours "$MODULES" text "$dir"/tsan.* | sed 's/^/    /'
    return 1
  fi
  if [ "$rc" != 0 ]; then
    echo "$name: FAILED (exit $rc) without a race report$others; the output ends:"
    { tail -n 60 "$dir/ctest.log"; cat "$dir"/tsan.* 2>/dev/null | tail -n 40; } | sed 's/^/    /'
    return 1
  fi
  echo "$name: no race in our code ($RUNS runs$others)"
}

echo "ThreadSanitizer: ${#PROGRAMS[@]} programs, $RUNS runs each, $JOBS at a time"
for p in "${PROGRAMS[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
  run_program "$p" &
done
wait

# The programs and libraries this build made: a frame in one of them is ours.
MODULES="$RUNS_DIR/modules"
find "$(cd "$BUILD_DIR" && pwd)" -path "$RUNS_DIR" -prune -o -type f \( -name '*.so' -o -name '*.so.*' -o -name 'test_*' -perm -u+x \) \
  -printf '%f\n' | sort -u >"$MODULES"

failed=0
for p in "${PROGRAMS[@]}"; do report_program "$p" || failed=$((failed + 1)); done
THIRD_PARTY=$(reports theirs "$MODULES" text "$RUNS_DIR"/*/tsan.*)
if [ -n "$THIRD_PARTY" ]; then
  echo "Third-party reports (no frame of ours), each distinct one once:"
  echo "$THIRD_PARTY" | sed 's/^/    /'
fi
echo "tsan: $((${#PROGRAMS[@]} - failed)) passed, $failed failed"
[ "$failed" = 0 ]
