#!/usr/bin/env bash
# Run by hand, not by CI: the client on the demo skin against the stand-in
# under a storm of back-end faults and keys, on a private Xvfb (1920x1080x24):
#
#     bash scripts/storm.sh [--seed N] [MINUTES]     (10 minutes by default)
#
# ./run reset starts (MIREL_CHECK=1: silent sound, no browser, fake platform
# actions); every few seconds a random key (xdotool) and often a random fault
# switch of the stand-in (connections refused and accepted, answers 500 and
# 503, delays, drops, truncation, expired tokens, a refused refresh). The
# client's resident memory is printed every 30 s. At the end the faults are
# cleared, a channel is played (Home, the Guide key, Enter) and its resident
# memory printed after 20 s of playing. It fails on
# - a crash: the client ends before the storm does;
# - a key left unanswered for 5 s: after each key that reaches the menus
#   (arrows, Enter, Back, F4, F6, the Info key) the client log must gain its
#   "ApplyScript: OnKeyPress" line (written by the top menu's key handling on
#   the main loop) within 5 s;
# - a level-1 ("E: ") line in the client log. Two such lines are the faults'
#   own and are counted and printed apart, each with the switches that acted
#   on its request: a stream that does not open (the media library cannot open
#   it, or no picture comes within 60 s) and a failed favourites request. Its
#   request is the last failed one of its kind that the stand-in logged before
#   the line (the stream's media, or a favourites page, addition or removal;
#   one a switch acted on counts as failed); the stand-in's request log names
#   the switch that acted on each request (a fault by its number, refused
#   connections, expired tokens, a refused grant), and the line is put down to
#   those named on its request, on its earlier tries (the same method and
#   path) and on the requests that repaired them (the sign-in and device
#   requests; for the stream, its stream.json requests) within 75 s before
#   (30 s for favourites). Either line with no such switch fails the run like
#   any other;
# - memory growing over the second half: the least-squares line through its
#   samples rising by more than STORM_GROWTH_MB (10) over that half.
# The seed is printed; the same seed gives the same keys and switches (the
# timing of a run still varies). MIREL_RUN_DIR as for ./run (build-run by
# default, a Release build). The logs stay in <build>/storm/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
MINUTES=10
SEED=$(( $(date +%s) % 100000 ))
while [ $# -gt 0 ]; do
  case "$1" in
    --seed)
      [[ $# -ge 2 && "$2" =~ ^[0-9]+$ ]] || { echo "storm: --seed needs a number" >&2; exit 2; }
      SEED=$2; shift 2 ;;
    *)
      [[ "$1" =~ ^[0-9]+$ && "$1" -gt 0 ]] || { echo "storm: usage: storm.sh [--seed N] [MINUTES]" >&2; exit 2; }
      MINUTES=$1; shift ;;
  esac
done
GROWTH_MB=${STORM_GROWTH_MB:-10}
SKIN="$ROOT/skins/demo"
[ -d "$SKIN" ] || { echo "storm: no demo skin at $SKIN" >&2; exit 2; }
for tool in Xvfb xdotool curl import; do
  command -v "$tool" >/dev/null || { echo "storm: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done

BUILD=$(realpath -m "${MIREL_RUN_DIR:-$ROOT/build-run}")
export MIREL_RUN_DIR="$BUILD"
mkdir -p "$BUILD"
flock -n "$BUILD/run.lock" true || { echo "storm: another ./run is using $BUILD; close it first" >&2; exit 2; }
[ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIREL_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target mirel mirel-standin >/dev/null || { echo "storm: the build failed" >&2; exit 1; }
OUT="$BUILD/storm"
rm -rf "$OUT"
mkdir -p "$OUT"
CLIENT_LOG="$BUILD/tmp/mirel/log.zemo.txt"
rm -f "$CLIENT_LOG"
echo "storm: seed $SEED, $MINUTES minutes (replay: bash scripts/storm.sh --seed $SEED $MINUTES)"
RANDOM=$SEED

exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>"$OUT/xvfb.log")
XVFB_PID=$!
read -r -t 30 NUMBER <&3 || { echo "storm: Xvfb did not start (see $OUT/xvfb.log)" >&2; exit 1; }
export DISPLAY=":$NUMBER"
RUN_PID=""
cleanup() {
  if [ -n "$RUN_PID" ]; then kill -TERM "$RUN_PID" 2>/dev/null || true; wait "$RUN_PID" 2>/dev/null || true; fi
  kill -TERM "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT

MIREL_CHECK=1 ./run reset >"$OUT/run.log" 2>&1 &
RUN_PID=$!
CLIENT=""
for _ in $(seq 1 3000); do
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$BUILD/app/mirel" ] && CLIENT=${p#/proc/} && break
  done
  [ -n "$CLIENT" ] && grep -qs 'first frame drawn' "$CLIENT_LOG" && break
  kill -0 "$RUN_PID" 2>/dev/null || break
  sleep 0.2
done
[ -n "$CLIENT" ] && grep -qs 'first frame drawn' "$CLIENT_LOG" ||
  { echo "storm: the client did not start (see $OUT/run.log)" >&2; exit 1; }
URL=$(head -n 1 "$BUILD/standin.url")

FAILURES=()
fail() { FAILURES+=("$1"); echo "storm: FAIL: $1"; }
alive() { kill -0 "$CLIENT" 2>/dev/null; }
rss_mb() { awk '/^VmRSS:/ { print int($2 / 1024) }' "/proc/$CLIENT/status" 2>/dev/null || echo -1; }
log_size() { stat -c %s "$CLIENT_LOG" 2>/dev/null || echo 0; }
control() {  # route [name=value ...]: POST to the stand-in's control route
  local route=$1 args=() answer status
  shift
  for a in "$@"; do args+=(--data-urlencode "$a"); done
  answer=$(curl -s -w '\n%{http_code}' --data '' "${args[@]}" "$URL/standin/$route" || true)
  status=${answer##*$'\n'}
  echo "$(date +%T) standin $route $*" >>"$OUT/actions.log"
  [ "$status" = 200 ] || { echo "storm: the stand-in's $route answered $status" >&2; return 0; }
  switched "$route" "$*" "${answer%$'\n'*}"
}

# The switches thrown, for the level-1 lines that the faults make the client
# write: each one's label and the time it was thrown; the latest switch of
# each kind that the request log names without a number, and the switch of
# each fault number.
SW_LABEL=()
SW_TIME=()
LAST_REFUSE=-1
LAST_EXPIRE=-1
LAST_GRANT=-1
FAULT_OF=()
# The stand-in's requests as its log gives them: "METHOD path", whether it
# failed (an error status, dropped, or a switch acted on it), when this script
# read it, and the switch that acted on it (-1: none).
REQ_KEY=()
REQ_FAILED=()
REQ_TIME=()
REQ_CAUSE=()
STANDIN_LOG="$BUILD/standin.log"
STANDIN_SEEN=0
new_lines() {  # file from copy: copies the file's whole lines past byte `from`, prints their size
  local size whole
  size=$(stat -c %s "$1" 2>/dev/null || echo 0)
  if [ "$size" -le "$2" ]; then : >"$3"; echo 0; return 0; fi
  tail -c +"$(($2 + 1))" "$1" | head -c $((size - $2)) >"$3"
  whole=$(wc -c <"$3")
  # A last line still without its newline is read with the next pass.
  [ -z "$(tail -c 1 "$3")" ] || whole=$((whole - $(tail -n 1 "$3" | wc -c)))
  truncate -s "$whole" "$3"
  echo "$whole"
}
requests_seen() {  # reads the stand-in's new request lines, each with the switch it names
  local bytes method target arrow status acted path cause number
  bytes=$(new_lines "$STANDIN_LOG" "$STANDIN_SEEN" "$OUT/standin-chunk")
  STANDIN_SEEN=$((STANDIN_SEEN + bytes))
  while read -r method target arrow status acted; do
    [[ "$method" =~ ^[A-Z]+$ && "$arrow" = '->' ]] || continue
    path=${target#/}
    path=${path%%\?*}
    cause=-1
    case $acted in
      '[refused]') cause=$LAST_REFUSE ;;
      '[expired token]') cause=$LAST_EXPIRE ;;
      '[refused grant]') cause=$LAST_GRANT ;;
      \[*' '[0-9]*\]) number=${acted##* }; number=${number%]}; cause=${FAULT_OF[number]:--1} ;;
    esac
    REQ_KEY+=("$method $path")
    if [[ "$status" =~ ^[23][0-9][0-9]$ && -z "$acted" ]]; then REQ_FAILED+=(0); else REQ_FAILED+=(1); fi
    REQ_TIME+=("$SECONDS")
    REQ_CAUSE+=("$cause")
  done <"$OUT/standin-chunk"
}
switched() {  # route args answer: bookkeeping after the stand-in took a switch
  local index=${#SW_LABEL[@]}
  requests_seen  # the requests logged so far are not this switch's
  SW_LABEL+=("$1${2:+ $2}")
  SW_TIME+=("$(date +%T)")
  case $1 in
    connections/refuse) LAST_REFUSE=$index ;;
    tokens/expire) LAST_EXPIRE=$index ;;
    refresh/refuse) LAST_GRANT=$index ;;
    faults) [[ "$3" =~ \"fault\":([0-9]+) ]] && FAULT_OF[BASH_REMATCH[1]]=$index ;;
  esac
  return 0
}
# The level-1 lines that the faults make the client write; the paths of the
# requests each one is about and of those that repair them; how long before
# the line they may have come: the player gives up on a stream that shows no
# picture 60 s after its start; a request resends for about 20 s before it fails.
PLAYER_LINE='^E: PlayerDataSource::OnPlayerError: '
PLAYER_REQUESTS='^media/(stream/|test-pattern\.mp4$|ad\.mp4$)'
PLAYER_REPAIRS='/stream\.json$'
PLAYER_LATE=75
FAVORITES_LINE='^E: "Favorites" request fail: '
FAVORITES_REQUESTS='^v1/favorites/'
FAVORITES_REPAIRS='^(oauth/token|v1/devices|v1/user/devices)$'
FAVORITES_LATE=30
cause_of() {  # line: prints the switches that acted on the request the line is about
  local line=$1 own repairs late i key="" found="" cause label
  if [[ "$line" =~ $PLAYER_LINE ]]; then own=$PLAYER_REQUESTS repairs=$PLAYER_REPAIRS late=$PLAYER_LATE
  elif [[ "$line" =~ $FAVORITES_LINE ]]; then own=$FAVORITES_REQUESTS repairs=$FAVORITES_REPAIRS late=$FAVORITES_LATE
  else return 1
  fi
  for ((i = ${#REQ_KEY[@]} - 1; i >= 0; --i)); do
    [ $((SECONDS - REQ_TIME[i])) -le "$late" ] || return 1
    if [[ "${REQ_FAILED[i]}" = 1 && "${REQ_KEY[i]#* }" =~ $own ]]; then key=${REQ_KEY[i]}; break; fi
  done
  [ -n "$key" ] || return 1
  for (( ; i >= 0; --i)); do
    [ $((SECONDS - REQ_TIME[i])) -le "$late" ] || break
    cause=${REQ_CAUSE[i]}
    [ "$cause" -ge 0 ] || continue
    [[ "${REQ_KEY[i]}" = "$key" || "${REQ_KEY[i]#* }" =~ $repairs ]] || continue
    label="${SW_LABEL[cause]} (${SW_TIME[cause]})"
    [[ "; $found; " = *"; $label; "* ]] || found+="${found:+; }$label"
  done
  [ -n "$found" ] && echo "$found"
}
marker() {  # the colour of the screen's top-left marker, rrggbb
  import -window root -crop 1x1+16+16 -depth 8 txt:- 2>/dev/null | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr 'A-F' 'a-f'
}
pick() { local options=("$@"); echo "${options[RANDOM % ${#options[@]}]}"; }

# Keys: the menus' own keys often, the rest now and then. F5 (reload) and F11
# (window mode) are left out: they test the skin loader and the window, not this.
MENU_KEYS=(Up Down Left Right Up Down Left Right Return Return Escape F4 F6 backslash)
OTHER_KEYS=(Home F3 KP_Add KP_Subtract)
PATHS=('*' 'v1/*' oauth/token v1/channels.json v1/movies.json 'v2/epg/*' 'media/*' 'v1/channels/*' live/text.txt 'ads/*')
UNANSWERED=0
press() {  # key: presses it; a menu key must be answered within 5 s
  local key=$1 mark checked=0
  for k in "${MENU_KEYS[@]}"; do [ "$k" = "$key" ] && checked=1; done
  mark=$(log_size)
  echo "$(date +%T) key $key" >>"$OUT/actions.log"
  xdotool key "$key"
  [ "$checked" = 1 ] || return 0
  for _ in $(seq 1 50); do
    tail -c +"$((mark + 1))" "$CLIENT_LOG" 2>/dev/null | grep -q 'ApplyScript: OnKeyPress' && return 0
    alive || return 0
    sleep 0.1
  done
  UNANSWERED=$((UNANSWERED + 1))
  fail "key $key at $(date +%T) unanswered for 5 s"
}
REFUSING=0
REFUSED_UNTIL=0
storm_fault() {
  local path status
  path=$(pick "${PATHS[@]}")
  case $((RANDOM % 9)) in
    0) if [ "$REFUSING" = 0 ]; then control connections/refuse; REFUSING=1; REFUSED_UNTIL=$((SECONDS + 3 + RANDOM % 18)); fi ;;
    1) status=$(pick 500 503); control faults path="$path" kind=status status="$status" count=$((1 + RANDOM % 5)) ;;
    2) control faults path="$path" kind=delay delay_ms=$((500 + RANDOM % 8000)) count=$((1 + RANDOM % 5)) ;;
    3) control faults path="$path" kind=drop count=$((1 + RANDOM % 5)) ;;
    4) control faults path="$path" kind=truncate count=$((1 + RANDOM % 3)) ;;
    5) control tokens/expire ;;
    6) control refresh/refuse count=$((1 + RANDOM % 3)) answer="$(pick invalid_grant invalid_access_token)" ;;
    7) control faults/clear ;;
    8) status=$(pick 500 503); control faults path="$path" kind=status status="$status" count=$((1 + RANDOM % 2)) ;;
  esac
}

SAMPLES=()  # "seconds MB marker"
LOG_SEEN=0
sample() {
  local mb=$1 screen
  screen=$(marker)
  SAMPLES+=("$((SECONDS - START)) $mb $screen")
  echo "storm: $(printf '%4d' $((SECONDS - START))) s  resident memory $mb MB  (screen #$screen)"
}
check_log() {  # new level-1 lines: put down to the switches that acted on their requests, or failing the run
  local whole line cause
  requests_seen
  whole=$(new_lines "$CLIENT_LOG" "$LOG_SEEN" "$OUT/log-chunk")
  while IFS= read -r line; do
    if cause=$(cause_of "$line"); then
      printf '%s  %s  <- %s\n' "$(date +%T)" "${line#E: }" "$cause" >>"$OUT/fault-lines.log"
    else
      echo "$line" >>"$OUT/level1.log"
    fi
  done < <(LC_ALL=C grep -a '^E: ' "$OUT/log-chunk" || true)
  LOG_SEEN=$((LOG_SEEN + whole))
}

START=$SECONDS
END=$((START + MINUTES * 60))
NEXT_SAMPLE=$START
while [ "$SECONDS" -lt "$END" ]; do
  if ! alive; then
    fail "the client ended at $((SECONDS - START)) s (see $OUT/run.log and $CLIENT_LOG)"
    break
  fi
  if [ "$SECONDS" -ge "$NEXT_SAMPLE" ]; then
    sample "$(rss_mb)"
    NEXT_SAMPLE=$((NEXT_SAMPLE + 30))
  fi
  if [ "$REFUSING" = 1 ] && [ "$SECONDS" -ge "$REFUSED_UNTIL" ]; then control connections/accept; REFUSING=0; fi
  [ $((RANDOM % 3)) = 0 ] && storm_fault
  # The sign-in screen (its marker #ff00ff) is left by Enter on its focused button.
  if [ "$(marker)" = ff00ff ] && [ $((RANDOM % 2)) = 0 ]; then press Return; fi
  if [ $((RANDOM % 6)) = 0 ]; then press "$(pick "${OTHER_KEYS[@]}")"; else press "$(pick "${MENU_KEYS[@]}")"; fi
  [ $((RANDOM % 4)) = 0 ] && press "$(pick "${MENU_KEYS[@]}")"
  check_log
  sleep "$((1 + RANDOM % 3)).$((RANDOM % 10))"
done

# After the storm: no faults, a playing channel.
PLAYING=-1
if alive; then
  [ "$REFUSING" = 1 ] && control connections/accept
  control faults/clear
  sleep 12  # a refused refresh or sign-in settles (resends after 0, 2, 4, 6 and 8 s)
  for _ in 1 2 3 4 5 6; do
    case "$(marker)" in
      ff8000) break ;;
      ff00ff) xdotool key Return; sleep 5 ;;  # the sign-in screen: the demo account signs in
      *) xdotool key Escape; sleep 1; xdotool key Home; sleep 2; xdotool key F3; sleep 4; xdotool key Return; sleep 4 ;;
    esac
  done
  if [ "$(marker)" = ff8000 ]; then
    sleep 20
    PLAYING=$(rss_mb)
    echo "storm: playing a channel after the storm: resident memory $PLAYING MB"
  else
    echo "storm: no channel played after the storm (screen #$(marker))"
  fi
  check_log
fi
alive || [ "${#FAILURES[@]}" -gt 0 ] || fail "the client ended after the storm (see $OUT/run.log)"

# Memory over the second half: least-squares slope, in MB over the half's span.
# Samples on a playing screen (the player, the film player, an ad) hold the
# decoder's pictures, some 30 MB, and are left out of it.
printf '%s\n' "${SAMPLES[@]}" >"$OUT/memory.txt"
if [ "${#SAMPLES[@]}" -ge 4 ]; then
  read -r FIRST PEAK LAST RISE < <(awk -v half=$((MINUTES * 30)) '
    NR == 1 { first = $2 } { if ($2 > peak) peak = $2; last = $2 }
    $1 >= half && $3 !~ /^(ff8000|8040ff|ff4080)$/ { n++; sx += $1; sy += $2; sxx += $1 * $1; sxy += $1 * $2; if (n == 1) t0 = $1; t1 = $1 }
    END {
      rise = "none"
      if (n >= 3 && n * sxx - sx * sx > 0) rise = sprintf("%.1f", (n * sxy - sx * sy) / (n * sxx - sx * sx) * (t1 - t0))
      printf "%d %d %d %s\n", first, peak, last, rise
    }' "$OUT/memory.txt")
  if [ "$RISE" = none ]; then
    echo "storm: resident memory $FIRST MB at the start, $PEAK MB at most, $LAST MB at the end; no second half's trend (under 3 samples off a playing screen)"
  else
    echo "storm: resident memory $FIRST MB at the start, $PEAK MB at most, $LAST MB at the end; second half's trend $RISE MB"
    awk -v r="$RISE" -v g="$GROWTH_MB" 'BEGIN { exit !(r > g) }' && fail "memory grew by $RISE MB over the second half"
  fi
fi
if [ -s "$OUT/fault-lines.log" ]; then
  echo "storm: level-1 lines that the faults make, counted apart:"
  sed 's/^[0-9:]*  \(.*\)  <- .*/\1/' "$OUT/fault-lines.log" | sort | uniq -c | sort -rn
  echo "storm: each with the switches that acted on its request:"
  head -40 "$OUT/fault-lines.log"
fi
if [ -s "$OUT/level1.log" ]; then
  fail "level-1 lines in the client log that no fault switch accounts for:"
  sort "$OUT/level1.log" | uniq -c | sort -rn | head -20
fi
echo "storm: $(grep -c ' key ' "$OUT/actions.log") keys, $(grep -c ' standin ' "$OUT/actions.log") fault switches, $UNANSWERED unanswered"

# Closing: SIGTERM to ./run, which asks the client to close.
kill -TERM "$RUN_PID" 2>/dev/null || true
set +e
wait "$RUN_PID"
CODE=$?
set -e
RUN_PID=""
[ "$CODE" = 0 ] || [ "${#FAILURES[@]}" -gt 0 ] || fail "./run returned $CODE on closing (see $OUT/run.log)"
if [ "${#FAILURES[@]}" -gt 0 ]; then
  echo "storm: failed (seed $SEED); actions in $OUT/actions.log"
  exit 1
fi
echo "storm: passed"
