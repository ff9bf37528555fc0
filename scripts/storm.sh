#!/usr/bin/env bash
# Run by hand, not by CI: the client on the demo skin against the stand-in
# under a storm of back-end faults and keys, on a private Xvfb (1920x1080x24):
#
#     bash scripts/storm.sh [--seed N] [--display N] [MINUTES]   (10 minutes by default)
#     bash scripts/storm.sh --self-test FIXTURE...
#
# The Xvfb is display :N with --display, else the first free one from :100 on
# (the numbers below are left to the checks and sessions started by hand).
# ./run reset starts (MIREL_CHECK=1: silent sound, no browser, fake platform
# actions) and the demo account signs in and plays a channel for 10 s (Home,
# the Guide key, Enter), so that the media library's modules and pictures the
# first playback leaves in memory are there before the first sample. Then,
# every few seconds, a random key (xdotool) and often a random fault switch of
# the stand-in (connections refused and accepted, answers 500 and 503, delays,
# drops, truncation, expired tokens, a refused refresh). The client's resident
# memory is printed every 30 s. At the end the faults are cleared, a channel
# is played again and its resident memory printed after 20 s of playing. It
# fails on
# - a crash: the client ends before the storm does;
# - a key left unanswered for 5 s: after each key that reaches the menus
#   (arrows, Enter, Back, F4, F6, the Info key) the client log must gain its
#   "ApplyScript: OnKeyPress" line (written by the top menu's key handling on
#   the main loop) within 5 s; keys pressed on the sign-in screen are not
#   judged (its fields take the arrows as caret keys);
# - a level-1 ("E: ") line in the client log. Three such lines are the faults'
#   own and are counted and printed apart, each with the switches that acted
#   on its request: a stream that does not open (the media library cannot open
#   it, or no picture comes within 60 s), a failed favourites request, and an
#   ad document that does not parse (the XML reader's "XmlParsing error"
#   assertion, which the ad request then logs as "Exception catched"). The
#   stand-in's request log names the switch that acted on each request: a
#   fault by its number; refused connections, expired tokens and a refused
#   grant by their kind, which is the latest such switch thrown before the
#   request. The line's request is the last failed request of its kind (the
#   stream's media, a favourites page, addition or removal, or an ad document;
#   one a switch acted on counts as failed) logged within 75 s before the line
#   (30 s for favourites, 10 s for an ad document, which is read as soon as it
#   has come) with switches on it, on its earlier tries (the same method and
#   path) or on the requests that repaired them (the sign-in and device
#   requests; for the stream, its stream.json requests) in that span; the line
#   is put down to those switches. Only a switch that damaged the ad document's
#   body counts for it: a truncate or corrupt fault (on ads/* or *), not one
#   that left no body (a drop, refused connections, an error status: the
#   request fails without reading) nor one on the ad's tracking hits, which
#   are not read. Both logs are read together, the client's first, before
#   every switch and after each round of keys, and a line is judged once the
#   logs have been read again after it, so the order in which the two logs
#   gain their lines and are read does not matter. Any of the three with no
#   such switch fails the run like any other;
# - memory growing over the second half: the least-squares line through its
#   samples rising by more than STORM_GROWTH_MB (10) over that half. Samples
#   on a playing screen (the decoder's pictures) are left out, and so are
#   those taken while a released playback may still be giving its memory back:
#   while the client has a "playback-stop" thread (the media library stopping
#   a released playback) and within STORM_SETTLE_S (10) seconds of the last
#   look that saw such a thread or a playing screen (looked at before every
#   round of keys and every sample).
# The seed is printed; the same seed gives the same keys and switches (the
# timing of a run still varies). MIREL_RUN_DIR as for ./run (build-run by
# default, a Release build). Each run's logs stay in a folder of its own,
# <build>/storm/<date>-<time>-seed<N>/ (the client's and the stand-in's logs
# copied there at the end).
#
# --self-test replays fixtures of the two logs through the attribution alone
# (tests/Scripts/storm-attribution.txt, whose head gives the format) and fails
# when a line is judged otherwise than the fixture expects.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
MINUTES=10
SEED=$(( $(date +%s) % 100000 ))
DISPLAY_NUMBER=""
SELF_TEST=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seed)
      [[ $# -ge 2 && "$2" =~ ^[0-9]+$ ]] || { echo "storm: --seed needs a number" >&2; exit 2; }
      SEED=$2; shift 2 ;;
    --display)
      [[ $# -ge 2 && "$2" =~ ^:?[0-9]+$ ]] || { echo "storm: --display needs a display number" >&2; exit 2; }
      DISPLAY_NUMBER=${2#:}; shift 2 ;;
    --self-test)
      [ $# -ge 2 ] || { echo "storm: --self-test needs a fixture" >&2; exit 2; }
      shift; SELF_TEST=("$@"); break ;;
    *)
      [[ "$1" =~ ^[0-9]+$ && "$1" -gt 0 ]] || { echo "storm: usage: storm.sh [--seed N] [--display N] [MINUTES]" >&2; exit 2; }
      MINUTES=$1; shift ;;
  esac
done
# ---- Level-1 lines and the switches that made them ----
# Each reading of the logs is a pass: its number, its time in seconds and
# its clock time. The switches thrown: label, clock time, and the pass read
# just before the switch went out (requests read in it came before the
# switch); the switches of each kind that the request log names without a
# number, and the switch of each fault number.
PASS=0
PASS_TIME=("$SECONDS")
PASS_CLOCK=("$(date +%T)")
SW_LABEL=()
SW_TIME=()
SW_PASS=()
REFUSE_SWITCHES=()
EXPIRE_SWITCHES=()
GRANT_SWITCHES=()
FAULT_OF=()
# The stand-in's requests as its log gives them: "METHOD path", whether it
# failed (an error status, dropped, or a switch acted on it), the switch it
# names ("[refused]", "[drop 7]"; empty: none) and the pass that read it.
REQ_KEY=()
REQ_FAILED=()
REQ_ACTED=()
REQ_PASS=()
# The client's level-1 lines not judged yet, and the pass that read each.
PENDING_LINE=()
PENDING_PASS=()
CLIENT_SEEN=0
STANDIN_SEEN=0
new_lines() {  # file from copy: copies the file's whole lines past byte `from`, prints the byte read up to
  local file=$1 from=$2 copy=$3 size whole old=0
  size=$(stat -c %s "$file" 2>/dev/null || echo 0)
  : >"$copy"
  if [ "$size" -lt "$from" ]; then
    # Begun anew: the client's logger keeps the full file as <file>.old.
    [ ! -f "$file.old" ] || tail -c +"$((from + 1))" "$file.old" >>"$copy"
    old=$(stat -c %s "$copy")
    from=0
  fi
  [ "$size" -le "$from" ] || tail -c +"$((from + 1))" "$file" | head -c $((size - from)) >>"$copy"
  whole=$(stat -c %s "$copy")
  # A last line still without its newline is read with the next pass.
  [ "$whole" = 0 ] || [ -z "$(tail -c 1 "$copy")" ] || whole=$((whole - $(tail -n 1 "$copy" | wc -c)))
  truncate -s "$whole" "$copy"
  echo $((from + whole - old))
}
read_logs() {  # [seconds clock]: a pass: the client's new level-1 lines, then the stand-in's new requests
  local line method target arrow status acted path
  PASS=$((PASS + 1))
  PASS_TIME[PASS]=${1:-$SECONDS}
  PASS_CLOCK[PASS]=${2:-$(date +%T)}
  CLIENT_SEEN=$(new_lines "$CLIENT_LOG" "$CLIENT_SEEN" "$OUT/log-chunk")
  while IFS= read -r line; do
    PENDING_LINE+=("$line")
    PENDING_PASS+=("$PASS")
  done < <(LC_ALL=C grep -a '^E: ' "$OUT/log-chunk" || true)
  STANDIN_SEEN=$(new_lines "$STANDIN_LOG" "$STANDIN_SEEN" "$OUT/standin-chunk")
  while read -r method target arrow status acted; do
    [[ "$method" =~ ^[A-Z]+$ && "$arrow" = '->' ]] || continue
    path=${target#/}
    path=${path%%\?*}
    REQ_KEY+=("$method $path")
    if [[ "$status" =~ ^[23][0-9][0-9]$ && -z "$acted" ]]; then REQ_FAILED+=(0); else REQ_FAILED+=(1); fi
    REQ_ACTED+=("$acted")
    REQ_PASS+=("$PASS")
  done <"$OUT/standin-chunk"
}
switched() {  # route args answer clock: bookkeeping after the stand-in took a switch
  local index=${#SW_LABEL[@]}
  SW_LABEL+=("$1${2:+ $2}")
  SW_TIME+=("$4")
  SW_PASS+=("$PASS")
  case $1 in
    connections/refuse) REFUSE_SWITCHES+=("$index") ;;
    tokens/expire) EXPIRE_SWITCHES+=("$index") ;;
    refresh/refuse) GRANT_SWITCHES+=("$index") ;;
    faults) [[ "$3" =~ \"fault\":([0-9]+) ]] && FAULT_OF[BASH_REMATCH[1]]=$index ;;
  esac
  return 0
}
CAUSE=-1
request_cause() {  # request: sets CAUSE to the switch that acted on it (-1: none)
  local acted=${REQ_ACTED[$1]} number name k
  CAUSE=-1
  case $acted in
    '[refused]') name=REFUSE_SWITCHES ;;
    '[expired token]') name=EXPIRE_SWITCHES ;;
    '[refused grant]') name=GRANT_SWITCHES ;;
    \[*' '[0-9]*\]) number=${acted##* }; number=${number%]}; CAUSE=${FAULT_OF[number]:--1}; return 0 ;;
    *) return 0 ;;
  esac
  local -n kind=$name
  # The latest switch of its kind that went out before the pass that read the request.
  for ((k = ${#kind[@]} - 1; k >= 0; --k)); do
    if [ "${SW_PASS[kind[k]]}" -lt "${REQ_PASS[$1]}" ]; then CAUSE=${kind[k]}; return 0; fi
  done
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
# An ad document (the ad servers' routes but the tracking hits and reports)
# whose body a switch cut or damaged; nothing repairs it.
AD_LINE='^E: Assert: TMCHECKM: XmlParsing error: '
AD_REQUESTS='^ads/(inline|film|wrapper|wrapper2|loop|flood|empty|html)$'
AD_SWITCHES='^\[(truncate|corrupt) [0-9]+\]$'
AD_LATE=10
cause_of() {  # line pass: prints the switches that acted on the request the line is about
  local line=$1 pass=$2 own repairs="" acts="" late earliest last i j key tried="|" found label
  if [[ "$line" =~ $PLAYER_LINE ]]; then own=$PLAYER_REQUESTS repairs=$PLAYER_REPAIRS late=$PLAYER_LATE
  elif [[ "$line" =~ $FAVORITES_LINE ]]; then own=$FAVORITES_REQUESTS repairs=$FAVORITES_REPAIRS late=$FAVORITES_LATE
  elif [[ "$line" =~ $AD_LINE ]]; then own=$AD_REQUESTS acts=$AD_SWITCHES late=$AD_LATE
  else return 1
  fi
  # The line came after the pass before its own; its requests were read by
  # the pass after its own at the latest.
  earliest=$((PASS_TIME[pass - 1] - late))
  for ((last = ${#REQ_KEY[@]} - 1; last >= 0; --last)); do
    [ "${REQ_PASS[last]}" -gt $((pass + 1)) ] || break
  done
  for ((i = last; i >= 0; --i)); do
    [ "${PASS_TIME[REQ_PASS[i]]}" -ge "$earliest" ] || return 1
    [[ "${REQ_FAILED[i]}" = 1 && "${REQ_KEY[i]#* }" =~ $own ]] || continue
    [[ -z "$acts" || "${REQ_ACTED[i]}" =~ $acts ]] || continue
    key=${REQ_KEY[i]}
    [[ "$tried" != *"|$key|"* ]] || continue
    tried+="$key|"
    found=""
    for ((j = last; j >= 0; --j)); do
      [ "${PASS_TIME[REQ_PASS[j]]}" -ge "$earliest" ] || break
      [[ "${REQ_KEY[j]}" = "$key" || ( -n "$repairs" && "${REQ_KEY[j]#* }" =~ $repairs ) ]] || continue
      [[ -z "$acts" || "${REQ_ACTED[j]}" =~ $acts ]] || continue
      request_cause "$j"
      [ "$CAUSE" -ge 0 ] || continue
      label="${SW_LABEL[CAUSE]} (${SW_TIME[CAUSE]})"
      [[ "; $found; " = *"; $label; "* ]] || found+="${found:+; }$label"
    done
    if [ -n "$found" ]; then echo "$found"; return 0; fi
  done
  return 1
}
settle() {  # [final]: judges the pending level-1 lines whose requests have all been read
  local final=${1:-0} i cause lines=() passes=()
  for i in "${!PENDING_LINE[@]}"; do
    if cause=$(cause_of "${PENDING_LINE[i]}" "${PENDING_PASS[i]}"); then
      printf '%s  %s  <- %s\n' "${PASS_CLOCK[PENDING_PASS[i]]}" "${PENDING_LINE[i]#E: }" "$cause" >>"$OUT/fault-lines.log"
    elif [ "$final" = 1 ] || [ "$PASS" -gt "${PENDING_PASS[i]}" ]; then
      echo "${PENDING_LINE[i]}" >>"$OUT/level1.log"
    else
      lines+=("${PENDING_LINE[i]}")
      passes+=("${PENDING_PASS[i]}")
    fi
  done
  PENDING_LINE=("${lines[@]}")
  PENDING_PASS=("${passes[@]}")
}

# Replays fixtures: "pass SECONDS" reads both logs then, "client LINE" and
# "standin LINE" add to a log, "switch ROUTE [ARGS] [=> ANSWER]" records a
# switch, "expect apart|failing LINE [<- SWITCHES]" is a judgement to come.
self_test() {
  local fixture entry rest route answer failed=0
  for fixture in "$@"; do
    [ -f "$fixture" ] || { echo "storm: no fixture $fixture" >&2; return 2; }
    (
      OUT=$(mktemp -d)
      trap 'rm -rf "$OUT"' EXIT
      CLIENT_LOG=$OUT/client.log STANDIN_LOG=$OUT/standin.log
      PASS_TIME=(0) PASS_CLOCK=(t=0)
      : >"$CLIENT_LOG"; : >"$STANDIN_LOG"; : >"$OUT/expected"
      while IFS= read -r entry; do
        case $entry in
          'pass '*) read_logs "${entry#pass }" "t=${entry#pass }"; settle ;;
          'client '*) printf '%s\n' "${entry#client }" >>"$CLIENT_LOG" ;;
          'standin '*) printf '%s\n' "${entry#standin }" >>"$STANDIN_LOG" ;;
          'switch '*)
            rest=${entry#switch } answer=""
            if [[ "$rest" = *' => '* ]]; then answer=${rest#* => } rest=${rest%% => *}; fi
            route=${rest%% *}
            [ "$route" = "$rest" ] && rest="" || rest=${rest#* }
            switched "$route" "$rest" "$answer" "t=${PASS_TIME[PASS]}" ;;
          'expect '*) printf '%s\n' "${entry#expect }" >>"$OUT/expected" ;;
          ''|'#'*) ;;
          *) echo "storm: $fixture: no such entry: $entry" >&2; exit 2 ;;
        esac
      done <"$fixture"
      read_logs "${PASS_TIME[PASS]}" "t=${PASS_TIME[PASS]}"
      settle 1
      { [ ! -f "$OUT/fault-lines.log" ] || sed 's/^\([^ ]*\)  \(.*\)  <- \(.*\)$/apart \1 E: \2 <- \3/' "$OUT/fault-lines.log"
        [ ! -f "$OUT/level1.log" ] || sed 's/^/failing /' "$OUT/level1.log"; } >"$OUT/judged"
      if diff <(sort "$OUT/expected") <(sort "$OUT/judged") >"$OUT/diff"; then
        echo "storm: $fixture: $(wc -l <"$OUT/judged") lines judged as expected"
      else
        echo "storm: $fixture: judged otherwise than expected (< expected, > judged):"
        cat "$OUT/diff"
        exit 1
      fi
    ) || failed=1
  done
  return "$failed"
}
if [ ${#SELF_TEST[@]} -gt 0 ]; then
  self_test "${SELF_TEST[@]}"
  exit
fi

GROWTH_MB=${STORM_GROWTH_MB:-10}
SETTLE_S=${STORM_SETTLE_S:-10}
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
# A folder of its own for each run: a second run never writes over the first's logs.
OUT="$BUILD/storm/$(date +%Y%m%d-%H%M%S)-seed$SEED"
mkdir -p "$OUT"
CLIENT_LOG="$BUILD/tmp/mirel/log.zemo.txt"
STANDIN_LOG="$BUILD/standin.log"
rm -f "$CLIENT_LOG" "$CLIENT_LOG.old"
echo "storm: seed $SEED, $MINUTES minutes (replay: bash scripts/storm.sh --seed $SEED $MINUTES)"
RANDOM=$SEED

RUN_PID=""
XVFB_PID=""
cleanup() {
  if [ -n "$RUN_PID" ]; then kill -TERM "$RUN_PID" 2>/dev/null || true; wait "$RUN_PID" 2>/dev/null || true; fi
  if [ -n "$XVFB_PID" ]; then kill -TERM "$XVFB_PID" 2>/dev/null || true; fi
  # The next ./run starts these logs anew: the run's own copies stay with it.
  for log in "$CLIENT_LOG.old" "$CLIENT_LOG" "$STANDIN_LOG"; do
    [ ! -f "$log" ] || cp "$log" "$OUT/" 2>/dev/null || true
  done
}
trap cleanup EXIT
start_xvfb() {  # number: a private Xvfb on display :number; false when it does not come up
  exec 3< <(Xvfb ":$1" -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>"$OUT/xvfb.log")
  XVFB_PID=$!
  local ready
  read -r -t 30 ready <&3 && [ "$ready" = "$1" ] && return 0
  kill -TERM "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
  return 1
}
if [ -n "$DISPLAY_NUMBER" ]; then
  start_xvfb "$DISPLAY_NUMBER" || { echo "storm: Xvfb did not start on :$DISPLAY_NUMBER (in use? see $OUT/xvfb.log)" >&2; exit 1; }
else
  # A display in use is skipped: its socket is there, or its server refuses to start.
  for DISPLAY_NUMBER in $(seq 100 199) ""; do
    [ -n "$DISPLAY_NUMBER" ] || { echo "storm: no free display from :100 to :199 (see $OUT/xvfb.log)" >&2; exit 1; }
    [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ] || [ -e "/tmp/.X$DISPLAY_NUMBER-lock" ] && continue
    start_xvfb "$DISPLAY_NUMBER" && break
  done
fi
export DISPLAY=":$DISPLAY_NUMBER"
echo "storm: display $DISPLAY"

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
  read_logs  # what the logs hold so far came before this switch
  answer=$(curl -s -w '\n%{http_code}' --data '' "${args[@]}" "$URL/standin/$route" || true)
  status=${answer##*$'\n'}
  echo "$(date +%T) standin $route $*" >>"$OUT/actions.log"
  [ "$status" = 200 ] || { echo "storm: the stand-in's $route answered $status" >&2; return 0; }
  switched "$route" "$*" "${answer%$'\n'*}" "$(date +%T)"
}

marker() {  # the colour of the screen's top-left marker, rrggbb
  import -window root -crop 1x1+16+16 -depth 8 txt:- 2>/dev/null | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr 'A-F' 'a-f'
}
pick() { local options=("$@"); echo "${options[RANDOM % ${#options[@]}]}"; }
play_channel() {  # from any screen: the player on a channel (signing in first); false when it did not come
  for _ in 1 2 3 4 5 6; do
    case "$(marker)" in
      ff8000) return 0 ;;
      ff00ff) xdotool key Return; sleep 5 ;;  # the sign-in screen: the demo account signs in
      *) xdotool key Escape; sleep 1; xdotool key Home; sleep 2; xdotool key F3; sleep 4; xdotool key Return; sleep 4 ;;
    esac
  done
  [ "$(marker)" = ff8000 ]
}

# A first playback before the first sample: what it leaves in memory (the media
# library's modules, its decoder's pools) is no growth of the storm's. Back
# shows the player's bars, Back again leaves; Home returns to the main menu.
if play_channel; then
  sleep 10
  xdotool key Escape; sleep 1; xdotool key Escape; sleep 1; xdotool key Home; sleep 2
  echo "storm: a channel played before the storm"
else
  fail "no channel played before the storm (screen #$(marker))"
fi

# Keys: the menus' own keys often, the rest now and then. F5 (reload) and F11
# (window mode) are left out: they test the skin loader and the window, not this.
MENU_KEYS=(Up Down Left Right Up Down Left Right Return Return Escape F4 F6 backslash)
OTHER_KEYS=(Home F3 KP_Add KP_Subtract)
PATHS=('*' 'v1/*' oauth/token v1/channels.json v1/movies.json 'v2/epg/*' 'media/*' 'v1/channels/*' live/text.txt 'ads/*')
UNANSWERED=0
press() {  # key: presses it; a menu key must be answered within 5 s
  local key=$1 mark checked=0
  for k in "${MENU_KEYS[@]}"; do [ "$k" = "$key" ] && checked=1; done
  # The sign-in screen's fields take the arrows as caret keys, which no menu sees.
  [ "$checked" = 1 ] && [ "$(marker)" = ff00ff ] && checked=0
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

# A released playback gives its memory back as the media library's stop, on a
# thread of its own, ends, and the client hands the freed pages to the system
# a second later: until then a sample reads the player's memory.
PLAYING_SCREENS='^(ff8000|8040ff|ff4080)$'
LAST_PLAYER=-100000
stopping() {  # the client has a thread stopping a released playback
  grep -qsx 'playback-stop' /proc/"$CLIENT"/task/*/comm
}
look_for_player() {  # [screen]: notes the time when a player shows or a playback is stopping
  local screen=${1:-$(marker)}
  if [[ "$screen" =~ $PLAYING_SCREENS ]] || stopping; then LAST_PLAYER=$SECONDS; fi
}
SAMPLES=()  # "seconds MB marker judged": judged 0 while a player's memory may be in it
sample() {
  local mb=$1 screen judged=1 note=""
  screen=$(marker)
  look_for_player "$screen"
  if [ $((SECONDS - LAST_PLAYER)) -lt "$SETTLE_S" ]; then judged=0 note=", a player's memory: not judged"; fi
  SAMPLES+=("$((SECONDS - START)) $mb $screen $judged")
  echo "storm: $(printf '%4d' $((SECONDS - START))) s  resident memory $mb MB  (screen #$screen$note)"
}
check_log() { read_logs; settle; }  # new lines of both logs; the level-1 lines judged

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
  look_for_player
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
  if play_channel; then
    sleep 20
    PLAYING=$(rss_mb)
    echo "storm: playing a channel after the storm: resident memory $PLAYING MB"
  else
    echo "storm: no channel played after the storm (screen #$(marker))"
  fi
fi
read_logs
settle 1
alive || [ "${#FAILURES[@]}" -gt 0 ] || fail "the client ended after the storm (see $OUT/run.log)"

# Memory over the second half: least-squares slope, in MB over the half's span.
# Samples on a playing screen (the player, the film player, an ad) hold the
# decoder's pictures, some 30 MB, and are left out of it, as are those taken
# while a released playback was still giving its memory back.
printf '%s\n' "${SAMPLES[@]}" >"$OUT/memory.txt"
if [ "${#SAMPLES[@]}" -ge 4 ]; then
  read -r FIRST PEAK LAST RISE < <(awk -v half=$((MINUTES * 30)) '
    NR == 1 { first = $2 } { if ($2 > peak) peak = $2; last = $2 }
    $1 >= half && $4 == 1 { n++; sx += $1; sy += $2; sxx += $1 * $1; sxy += $1 * $2; if (n == 1) t0 = $1; t1 = $1 }
    END {
      rise = "none"
      if (n >= 3 && n * sxx - sx * sx > 0) rise = sprintf("%.1f", (n * sxy - sx * sy) / (n * sxx - sx * sx) * (t1 - t0))
      printf "%d %d %d %s\n", first, peak, last, rise
    }' "$OUT/memory.txt")
  if [ "$RISE" = none ]; then
    echo "storm: resident memory $FIRST MB at the start, $PEAK MB at most, $LAST MB at the end; no second half's trend (under 3 samples judged)"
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
