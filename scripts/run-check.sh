#!/usr/bin/env bash
# CI, after scripts/test.sh: ./run on a private Xvfb (1920x1080x24), driven by
# mirel-run-driver (Xlib + XTest) through the skin's step file (steps.txt
# beside the skin): first menu, the steps, the idle CPU on the menu they end
# on (or the CPU where the steps measure it), F5, closing (a "close destroy"
# step: by X DestroyWindow, as a window manager's kill does) and the settings
# then written (each "saved <text>" step's text in them). Prints the
# start-up and F5 timings, the channel switch time of a "play" step, the
# opening time of each "open" step, the CPU measures (each with the X server's
# share beside it) and the resident memory after the steps; --goals fails
# above 1 s, 300 ms, 2 s, 300 ms, 5 % of one core (or each named measure's own
# goal) and 230 MB (measured on the Release build that ./run makes). Every
# failure names its stage; captures of a failed stage are kept in
# <build>/check/, with the run's stand-in request log and client log. The run
# starts from the seeds ("reset"); a second ./run meanwhile must refuse with
# 2, the close end ./run with 0 and save the settings, the terminal get at
# most 200 lines and no X error, and the
# client log no level-1 line but the media player's failure while the steps
# have a stand-in fault on, nor a level-2 line but the expected ones (no sound
# device; no update server; a slow pass over finished requests; failed
# requests while the steps have a stand-in fault on), nor a line of the media
# library on the terminal.
# --clock HH:MM:SS runs the client and the stand-in under one fake clock
# (libfaketime) that reads HH:MM:SS UTC as ./run starts: the latest such moment
# past, so that nothing is dated ahead; the steps' "clock" lines wait on it.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
GOALS=()
RUN_ARGS=()
CLOCK=""
while [ $# -gt 0 ]; do
  case "$1" in
    --goals) GOALS=(--goals); shift ;;
    --clock)
      [ $# -ge 2 ] && [[ "$2" =~ ^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$ ]] ||
        { echo "run-check: --clock needs a time HH:MM:SS" >&2; exit 2; }
      CLOCK="$2"; shift 2 ;;
    --skin)
      [ $# -ge 2 ] && [ -d "$2" ] || { echo "run-check: --skin needs a skin folder" >&2; exit 2; }
      RUN_ARGS=(--skin "$2"); shift 2 ;;
    *) echo "run-check: unknown argument $1" >&2; exit 2 ;;
  esac
done
SKIN="$ROOT/skins/demo"
[ -d "$SKIN" ] || SKIN="$ROOT/tests/Host/RunSkin"
[ ${#RUN_ARGS[@]} -eq 0 ] || SKIN=$(cd "${RUN_ARGS[1]}" && pwd)

bash scripts/install-deps.sh
# MIREL_RUN_DIR (also read by ./run) names another build folder, such as the test build.
BUILD=$(realpath -m "${MIREL_RUN_DIR:-$ROOT/build-run}")  # absolute: the client changes folder
export MIREL_RUN_DIR="$BUILD"
mkdir -p "$BUILD"
flock -n "$BUILD/run.lock" true || { echo "run-check: another ./run is using $BUILD; close it first" >&2; exit 2; }
[ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIREL_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target mirel mirel-standin mirel-run-driver ||
  { echo "run-check: stage \"build\" failed" >&2; exit 1; }
OUT="$BUILD/check"
rm -rf "$OUT"
mkdir -p "$OUT"
CLIENT_LOG="$BUILD/tmp/mirel/log.zemo.txt"
rm -f "$CLIENT_LOG"
# Channel logos kept from an earlier run would show before their first request,
# where the steps look at a first showing.
rm -f "$BUILD"/tmp/mirel/icon_*.png

# A private X server on a free display.
exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>"$OUT/xvfb.log")
XVFB_PID=$!
read -r -t 30 NUMBER <&3 ||
  { echo "run-check: stage \"display\" failed: Xvfb did not start (see $OUT/xvfb.log)" >&2; exit 1; }
export DISPLAY=":$NUMBER"
RUN_PID=""
# The run's stand-in request log and client log stay beside the captures (the
# next ./run in this build folder writes both anew); step-times.txt names where
# each step began in them.
cleanup() {
  if [ -n "$RUN_PID" ]; then kill -TERM "$RUN_PID" 2>/dev/null || true; wait "$RUN_PID" 2>/dev/null || true; fi
  kill -TERM "$XVFB_PID" 2>/dev/null || true
  cp -f "$BUILD/standin.log" "$OUT/standin.log" 2>/dev/null || true
  cp -f "$CLIENT_LOG" "$OUT/client.log" 2>/dev/null || true
}
trap cleanup EXIT

# MIREL_CHECK: the client plays its sound to the silent output, fetches its pages
# with curl instead of opening them and installs nothing.
FAKE_CLOCK=()
CLOCK_ARGS=()
if [ -n "$CLOCK" ]; then
  # The offset of the fake clock from the real one, in seconds (at most 0).
  NOW=$(date -u +%s)
  IFS=: read -r HOURS MINUTES SECONDS <<<"$CLOCK"
  TARGET=$(( NOW / 86400 * 86400 + 10#$HOURS * 3600 + 10#$MINUTES * 60 + 10#$SECONDS ))
  [ "$TARGET" -le "$NOW" ] || TARGET=$(( TARGET - 86400 ))
  OFFSET=$(( TARGET - NOW ))
  # Durations (the monotonic clock) stay real. A sanitizer build's allocator
  # reads the clock for its timed release to the system while libfaketime is
  # still starting, which then hangs: it releases by no timer here.
  export FAKETIME_DONT_FAKE_MONOTONIC=1
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_release_to_os_interval_ms=-1"
  FAKE_CLOCK=(faketime -m -f "$([ "$OFFSET" -lt 0 ] && echo "$OFFSET" || echo "+$OFFSET")")
  CLOCK_ARGS=(--clock-offset "$OFFSET")
fi
MIREL_CHECK=1 ${FAKE_CLOCK[@]+"${FAKE_CLOCK[@]}"} ./run ${RUN_ARGS[@]+"${RUN_ARGS[@]}"} reset >"$OUT/run.log" 2>&1 &
RUN_PID=$!

# Stage: one instance. Once the first ./run has its stand-in, a second one refuses.
# Waited for as long as the first one runs (its own steps are bounded): a
# second ./run beside a first one that has not taken its lock yet, or has
# ended, would start a client of its own.
START_WAIT=$SECONDS
until grep -q '^run: stand-in back end at' "$OUT/run.log" 2>/dev/null; do
  if ! kill -0 "$RUN_PID" 2>/dev/null; then
    echo "run-check: stage \"start\" failed: ./run ended before its stand-in answered (see $OUT/run.log)" >&2
    exit 1
  fi
  if [ $((SECONDS - START_WAIT)) -ge 1800 ]; then
    echo "run-check: stage \"start\" failed: no stand-in after 30 minutes (see $OUT/run.log)" >&2
    exit 1
  fi
  sleep 0.2
done
set +e
./run ${RUN_ARGS[@]+"${RUN_ARGS[@]}"} >"$OUT/second-run.log" 2>&1
CODE=$?
set -e
if [ "$CODE" -ne 2 ] || ! grep -q '^run: another ./run is using .*; close it or use MIREL_RUN_DIR=' "$OUT/second-run.log"; then
  echo "run-check: stage \"one instance\" failed: a second ./run returned $CODE (see $OUT/second-run.log)" >&2
  exit 1
fi
# MIREL_CHECK_STEPS names another step file for the same skin (a part of the walk).
STEPS="${MIREL_CHECK_STEPS:-$SKIN/steps.txt}"
[ -f "$STEPS" ] || STEPS=/dev/null
"$BUILD/Host/mirel-run-driver" --standin-log "$BUILD/standin.log" --client-log "$CLIENT_LOG" \
  --standin-url "$(head -n 1 "$BUILD/standin.url")" --steps "$STEPS" --out "$OUT" --client-exe "$BUILD/app/mirel" \
  --server-pid "$XVFB_PID" ${GOALS[@]+"${GOALS[@]}"} ${CLOCK_ARGS[@]+"${CLOCK_ARGS[@]}"} ||
  { echo "run-check: see $OUT/run.log" >&2; exit 1; }

# Stage: closing ends ./run with 0 within 30 s and frees the port.
for _ in $(seq 1 300); do
  kill -0 "$RUN_PID" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$RUN_PID" 2>/dev/null; then
  echo "run-check: stage \"close\" failed: the client still runs 30 s after the close (see $OUT/run.log)" >&2
  exit 1
fi
set +e
wait "$RUN_PID"
CODE=$?
set -e
RUN_PID=""
if [ "$CODE" -ne 0 ]; then
  echo "run-check: stage \"close\" failed: ./run returned $CODE (see $OUT/run.log)" >&2
  exit 1
fi
URL=$(head -n 1 "$BUILD/standin.url")
PORT=${URL##*:}
if (exec 9<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
  echo "run-check: stage \"close\" failed: the stand-in still answers at $URL" >&2
  exit 1
fi
# The settings are written back at the close: the menu stack is stored only
# then (the seeds hold none).
SETTINGS_FILE="$BUILD/config/Mirel/Settings.xml"
if ! grep -q '<MenuStack2 ' "$SETTINGS_FILE" 2>/dev/null; then
  echo "run-check: stage \"close\" failed: the settings were not saved at the close ($SETTINGS_FILE)" >&2
  exit 1
fi
# The step file's "saved <text>" lines: texts the written settings hold.
while IFS= read -r TEXT; do
  if ! grep -qF -- "$TEXT" "$SETTINGS_FILE"; then
    echo "run-check: stage \"close\" failed: the settings saved at the close lack \"$TEXT\" ($SETTINGS_FILE)" >&2
    exit 1
  fi
done < <(sed -n 's/^saved //p' "$STEPS")
LINES=$(wc -l <"$OUT/run.log")
if [ "$LINES" -gt 200 ]; then
  echo "run-check: stage \"terminal\" failed: ./run printed $LINES lines (see $OUT/run.log)" >&2
  exit 1
fi
if grep -qE 'X Error of failed request|fatal IO error|X_[A-Z][A-Za-z]+\)' "$OUT/run.log"; then
  echo "run-check: stage \"terminal\" failed: an X error on the terminal (see $OUT/run.log)" >&2
  exit 1
fi
# The media library's messages ("[h264 @ 0x...] ...", "[00007f...] module
# error: ...") belong in the client log or nowhere, never on the terminal.
if grep -qE '^\[([a-z0-9_]+ @ 0x[0-9a-f]+|[0-9a-f]{8,16})\] ' "$OUT/run.log"; then
  echo "run-check: stage \"terminal\" failed: the media library printed on the terminal (see $OUT/run.log)" >&2
  exit 1
fi
# No level-1 line but a stream the media player could not open or play while
# the steps had a stand-in fault on, and no level-2 line but the expected ones: the silent sound
# output of a machine without a sound device, the missing update service of a
# skin without an update server, a slow pass over finished requests, and failed
# requests while the steps had a stand-in fault on (the driver's
# fault-windows.txt: byte ranges of the client log).
NO_SOUND='^W: VlcPlayer: no sound device, the sound goes to a silent output$'
# Over 100 ms of main-thread work on finished requests: wall-clock time, which a
# busy machine's CPU and disk syncs stretch; timings are the goals' business
# (--goals), never a test's.
SLOW_REQUESTS='^W: CurlMultiSession::FireRequests: (request .* took [0-9]+ms to process|processing [0-9]+ requests took [0-9]+ms, )'
# A skin whose settings name no update server (the host's test skin) has no
# update service, and the update plug-in says so.
NO_UPDATES='^W: update service disabled$'
grep -q '<UpdateServiceUrl>' "$SKIN/SettingsRO.xml" && NO_UPDATES='^$'
# The media player's failure to open or play a stream is told at level 1.
PLAYER_FAULTS='^E: PlayerDataSource::OnPlayerError: [0-9]+$'
# A list whose request failed has nothing to focus ("No Items in list"); a
# picture whose answer was cut short does not decode.
REQUEST_FAULTS='^W: (No Items in list$|LiveImageSequence: the picture at .* does not decode; |CurlMultiSession::Error: -?[0-9]+ |HaldenConnectingRequest:OnFail: |OrbNetworkRequestImpl: Fail to parse response of |PlayerStreamDataSource::OnError |HaldenStreamRequest: refused the |Cast can.t be loaded for: |HaldenService::OnAuthFail: the back end refused the session, sign-in asked |BrowserServiceFake::OpenWebView: curl ended with exit code |StreamRelay: )'
# An answer past the client's caps is cut short, with one warning (an ad
# answer, a paged list); pings past their server's cap (a flood of tracking
# addresses) are dropped, with one warning a burst.
CAPPED_ANSWERS='^W: (VastLoader: a document past the caps, left out: |(Channel list|Blackout list|"Favorites" [a-z_]+): (the page asked at offset [0-9]+ answered |[0-9]+ (items|pages) taken: loading ends)|CurlMultiSession: pings to [^ ]+ are dropped unsent: )'
FAULTS=$(LC_ALL=C awk -v sound="$NO_SOUND" -v updates="$NO_UPDATES" -v slow="$SLOW_REQUESTS" -v request="$REQUEST_FAULTS" \
  -v player="$PLAYER_FAULTS" -v capped="$CAPPED_ANSWERS" '
  FILENAME == ARGV[1] { from[++windows] = $1; to[windows] = $2; next }
  { at = offset; offset += length($0) + 1 }
  /^E: / {
    if ($0 ~ player) for (i = 1; i <= windows; ++i) if (at >= from[i] && at < to[i]) next
    print
    next
  }
  /^W: / {
    if ($0 ~ sound || $0 ~ updates || $0 ~ slow) next
    if ($0 ~ request || $0 ~ capped) for (i = 1; i <= windows; ++i) if (at >= from[i] && at < to[i]) next
    print
  }' "$OUT/fault-windows.txt" "$CLIENT_LOG")
if [ -n "$FAULTS" ]; then
  echo "run-check: stage \"log\" failed: in the client log:" >&2
  echo "$FAULTS" >&2
  exit 1
fi
echo "run-check: passed"
