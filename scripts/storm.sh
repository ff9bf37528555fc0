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
#   own and are counted and printed apart, each with the switches on that make
#   it: a stream that does not open (the media library cannot open it, or no
#   picture comes within 60 s) while connections are refused or the media
#   paths faulted, and a failed favourites page while connections are refused,
#   the back end's paths faulted, the tokens expired or the refresh refused.
#   Either one with no such switch thrown before it, on or off for at most 75 s
#   (30 s for the favourites page), fails the run like any other. A fault is
#   off once the stand-in's request log shows the requests it acted on;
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
  local route=$1 args=() status
  shift
  for a in "$@"; do args+=(--data-urlencode "$a"); done
  status=$(curl -s -o /dev/null -w '%{http_code}' --data '' "${args[@]}" "$URL/standin/$route" || true)
  echo "$(date +%T) standin $route $*" >>"$OUT/actions.log"
  [ "$status" = 200 ] || { echo "storm: the stand-in's $route answered $status" >&2; return 0; }
  switched "$route" "$*"
}

# The switches thrown, for the level-1 lines that the faults make the client
# write: each one's label, the client log's size and the time when it was
# thrown, the time it went off (-1 while on) and, for a fault, its path and the
# requests it still acts on.
SW_LABEL=()
SW_AT=()
SW_TIME=()
SW_OFF=()
SW_PATH=()
SW_LEFT=()
STANDIN_LOG="$BUILD/standin.log"
STANDIN_SEEN=0
REFUSED=0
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
switch_off() {  # pattern: the switches on whose labels match it are off now
  local i
  for i in "${!SW_LABEL[@]}"; do
    [[ "${SW_OFF[i]}" = -1 && "${SW_LABEL[i]}" =~ $1 ]] && SW_OFF[i]=$SECONDS SW_LEFT[i]=0
  done
  return 0
}
faults_taken() {  # the stand-in's new requests take the faults waiting for their paths, oldest first
  local bytes method target arrow path i pattern
  bytes=$(new_lines "$STANDIN_LOG" "$STANDIN_SEEN" "$OUT/standin-chunk")
  STANDIN_SEEN=$((STANDIN_SEEN + bytes))
  [ "$REFUSED" = 0 ] || return 0  # refused connections leave the faults waiting
  while read -r method target arrow _; do
    [[ "$method" =~ ^[A-Z]+$ && "$arrow" = '->' ]] || continue
    path=${target#/}
    path=${path%%\?*}
    for i in "${!SW_LEFT[@]}"; do
      [ "${SW_LEFT[i]}" -gt 0 ] || continue
      pattern=${SW_PATH[i]}
      if [[ "$pattern" = *'*' ]]; then [[ "$path" = "${pattern%\*}"* ]] || continue
      else [ "$path" = "$pattern" ] || continue
      fi
      SW_LEFT[i]=$((SW_LEFT[i] - 1))
      [ "${SW_LEFT[i]}" -gt 0 ] || SW_OFF[i]=$SECONDS
      break
    done
  done <"$OUT/standin-chunk"
}
switched() {  # route args: bookkeeping after the stand-in took a switch
  local route=$1 off=-1 path="" left=0
  faults_taken
  case $route in
    connections/refuse) REFUSED=1 ;;
    connections/accept) REFUSED=0; switch_off '^connections/refuse$'; return 0 ;;
    faults/clear) switch_off '^(faults|refresh/refuse) '; return 0 ;;
    faults) [[ "$2" =~ path=([^ ]*).*count=([0-9]+) ]] && path=${BASH_REMATCH[1]} left=${BASH_REMATCH[2]} ;;
    refresh/refuse) switch_off '^refresh/refuse ' ;;  # a new count replaces the old
    tokens/expire) off=$SECONDS ;;                    # once: the tokens given so far
  esac
  SW_LABEL+=("$route${2:+ $2}")
  SW_AT+=("$(log_size)")
  SW_TIME+=("$(date +%T)")
  SW_OFF+=("$off")
  SW_PATH+=("$path")
  SW_LEFT+=("$left")
}
# The level-1 lines that the faults make the client write, the switches that
# make each one (patterns on their labels) and how long after a switch went
# off its line may still come: the player gives up on a stream that shows no
# picture 60 s after its start; a request resends for about 20 s before it fails.
PLAYER_LINE='^E: PlayerDataSource::OnPlayerError: '
PLAYER_CAUSES='^connections/refuse$|^faults path=(\*|media/\*) '
PLAYER_LATE=75
FAVORITES_LINE='^E: "Favorites" request fail: '
FAVORITES_CAUSES='^connections/refuse$|^faults path=(\*|v1/\*|oauth/token) |^tokens/expire$|^refresh/refuse '
FAVORITES_LATE=30
cause_of() {  # line offset: prints the switches that make the line and were on for it
  local line=$1 at=$2 causes late i found=""
  if [[ "$line" =~ $PLAYER_LINE ]]; then causes=$PLAYER_CAUSES; late=$PLAYER_LATE
  elif [[ "$line" =~ $FAVORITES_LINE ]]; then causes=$FAVORITES_CAUSES; late=$FAVORITES_LATE
  else return 1
  fi
  for i in "${!SW_LABEL[@]}"; do
    [[ "${SW_LABEL[i]}" =~ $causes ]] || continue
    [ "${SW_AT[i]}" -le "$at" ] || continue
    [ "${SW_OFF[i]}" = -1 ] || [ $((SECONDS - SW_OFF[i])) -le "$late" ] || continue
    found+="${found:+; }${SW_LABEL[i]} (${SW_TIME[i]})"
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
check_log() {  # new level-1 lines: put down to the switches on, or failing the run
  local whole at line cause
  faults_taken
  whole=$(new_lines "$CLIENT_LOG" "$LOG_SEEN" "$OUT/log-chunk")
  while IFS=$'\t' read -r at line; do
    if cause=$(cause_of "$line" "$at"); then
      printf '%s  %s  <- %s\n' "$(date +%T)" "${line#E: }" "$cause" >>"$OUT/fault-lines.log"
    else
      echo "$line" >>"$OUT/level1.log"
    fi
  done < <(LC_ALL=C awk -v at="$LOG_SEEN" '/^E: / { print at "\t" $0 } { at += length($0) + 1 }' "$OUT/log-chunk")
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
  echo "storm: each with the switches on that make it:"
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
