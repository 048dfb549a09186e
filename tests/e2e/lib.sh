# Shared helpers for the end-to-end tests: each test script sources this file,
# gets its own Xvfb display and its own temporary folder, starts the real
# viewer on that display and drives it with xdotool.
#
# Usage in a test script:
#   source "$(dirname "$0")/lib.sh" "$@"     # $1 = the vantrel binary, $2 = artifact folder
#   e2e_start_xvfb
#   vantrel_start
#   ...
#   e2e_pass
#
# Every wait polls with a bounded timeout. On failure the screenshots, the
# viewer's output and its log are copied to the artifact folder (by default
# next to the binary, in e2e-artifacts/) and the path is printed. Set
# E2E_KEEP=1 to keep them after a passing run too.

set -Eeuo pipefail

E2E_NAME=$(basename "$0" .sh)
VANTREL=${1:-}
if [ -z "$VANTREL" ] || [ ! -x "$VANTREL" ]; then
  echo "$E2E_NAME: usage: $0 path/to/vantrel [artifact-folder]" >&2
  exit 2
fi
VANTREL=$(cd "$(dirname "$VANTREL")" && pwd)/$(basename "$VANTREL")
E2E_ART_ROOT=${2:-$(dirname "$VANTREL")/e2e-artifacts}
CONVERT=/usr/bin/convert  # an earlier 'convert' on PATH may be a stand-in

# Without the tools there is no test to run: the test is reported skipped
# (CTest's SKIP_RETURN_CODE), with the reason, rather than failed.
E2E_SKIP=77
for tool in Xvfb xdotool xwd xwininfo "$CONVERT" /usr/bin/compare timeout; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "$E2E_NAME: SKIP: '$tool' is missing (scripts/deps test installs it)"
    exit "$E2E_SKIP"
  }
done

E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-e2e-$E2E_NAME.XXXXXX")
XVFB_PID=""
WATCHER_PID=""
VANTREL_PID=""
VANTREL_RUN=0      # number of viewer starts so far
VANTREL_OUT=""     # stdout / stderr files of the current run
VANTREL_ERR=""
VANTREL_STATUS=""  # set by vantrel_wait_exit
WIN=""             # the main window's id
WX=0 WY=0          # its position on the screen
E2E_PASSED=0

# ---- reporting ----------------------------------------------------------------

e2e_log() { echo "[$E2E_NAME] $*"; }

fail() {
  echo "[$E2E_NAME] FAIL: $*" >&2
  exit 1
}

# Runs at exit: stops what the test started (by process id), and keeps the
# evidence of a failure under the build folder.
e2e_cleanup() {
  local status=$?
  trap - EXIT ERR
  set +e
  if [ -n "$VANTREL_PID" ] && kill -0 "$VANTREL_PID" 2>/dev/null; then
    kill "$VANTREL_PID" 2>/dev/null
    for _ in $(seq 20); do kill -0 "$VANTREL_PID" 2>/dev/null && ! e2e_is_zombie "$VANTREL_PID" || break; sleep 0.1; done
    kill -9 "$VANTREL_PID" 2>/dev/null
    wait "$VANTREL_PID" 2>/dev/null
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    for _ in $(seq 30); do kill -0 "$XVFB_PID" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  if [ -n "$WATCHER_PID" ]; then
    kill "$WATCHER_PID" 2>/dev/null
    wait "$WATCHER_PID" 2>/dev/null
  fi
  if [ "$status" -ne 0 ] || [ "$E2E_PASSED" -ne 1 ] || [ "${E2E_KEEP:-0}" = 1 ]; then
    local dest
    dest="$E2E_ART_ROOT/$E2E_NAME-$(date +%Y%m%d-%H%M%S)-$$"
    mkdir -p "$dest" && cp -r "$E2E_WORK"/. "$dest"/ 2>/dev/null
    if [ "$status" -ne 0 ] || [ "$E2E_PASSED" -ne 1 ]; then
      echo "[$E2E_NAME] screenshots, viewer output and log kept in: $dest" >&2
      local f
      for f in "$E2E_WORK"/vantrel-*.err; do
        [ -s "$f" ] && { echo "[$E2E_NAME] --- $(basename "$f"):" >&2; head -c 2000 "$f" >&2; }
      done
      [ "$status" -eq 0 ] && status=1
    else
      echo "[$E2E_NAME] files kept in: $dest"
    fi
  fi
  rm -rf "$E2E_WORK"
  exit "$status"
}
trap e2e_cleanup EXIT
trap '[[ $- == *e* ]] && echo "[$E2E_NAME] FAIL: command failed at line $LINENO: $BASH_COMMAND" >&2' ERR
trap 'exit 130' INT TERM

e2e_pass() {
  E2E_PASSED=1
  e2e_log "PASS"
}

# ---- processes --------------------------------------------------------------

e2e_is_zombie() {
  local state
  state=$(sed -n 's/^[0-9]* (.*) \([A-Za-z]\).*/\1/p' "/proc/$1/stat" 2>/dev/null || true)
  [ "$state" = Z ]
}

# True while the process runs (a finished child not yet waited for is a zombie).
e2e_alive() {
  kill -0 "$1" 2>/dev/null && ! e2e_is_zombie "$1"
}

# ---- the virtual display ----------------------------------------------------

# Starts a private Xvfb on a free display (chosen by the server itself through
# -displayfd) and exports DISPLAY. -noreset: the server keeps its state (the
# pointer position) when its last client leaves, between two xdotool calls.
# e2e_start_xvfb [WIDTHxHEIGHT]: the screen is 1024x768 unless given.
# E2E_XVFB_ARGS: more options for the server (words split at spaces).
# E2E_XVFB_DEPTH: the screen's depth in bits (24 unless given).
e2e_start_xvfb() {
  local dfile="$E2E_WORK/display" size=${1:-1024x768}
  : >"$dfile"
  # shellcheck disable=SC2086
  Xvfb -displayfd 3 -screen 0 "${size}x${E2E_XVFB_DEPTH:-24}" -nolisten tcp -noreset ${E2E_XVFB_ARGS:-} 3>"$dfile" >"$E2E_WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 100); do
    grep -q '^[0-9][0-9]*$' "$dfile" 2>/dev/null && break
    e2e_alive "$XVFB_PID" || fail "Xvfb exited at start: $(tail -5 "$E2E_WORK/xvfb.log")"
    sleep 0.1
  done
  grep -q '^[0-9][0-9]*$' "$dfile" || fail "Xvfb gave no display number within 10 s"
  export DISPLAY=":$(head -1 "$dfile")"
  unset WAYLAND_DISPLAY SDL_VIDEODRIVER
  for i in $(seq 50); do
    timeout 5 xdotool getmouselocation >/dev/null 2>&1 && break
    sleep 0.1
  done
  timeout 5 xdotool getmouselocation >/dev/null 2>&1 || fail "display $DISPLAY does not answer"
  # If this shell is killed without running its traps (a time-out's SIGKILL),
  # stop the server and the viewer anyway, and remove the temporary folder.
  local parent=$$ xvfb=$XVFB_PID
  (
    trap - EXIT ERR INT TERM
    while kill -0 "$parent" 2>/dev/null; do sleep 1; done
    [ -f "$E2E_WORK/vantrel.pid" ] && kill "$(cat "$E2E_WORK/vantrel.pid")" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    sleep 1
    rm -rf "$E2E_WORK"
  ) >/dev/null 2>&1 &
  WATCHER_PID=$!
  # The pointer starts in the middle of the screen, where the window will
  # be: put it away so that no motion reaches the viewer by itself.
  xdo mousemove 0 0
  e2e_log "Xvfb pid $XVFB_PID on $DISPLAY"
}

# xdotool with a time limit, so that a stuck call cannot hang the test.
xdo() {
  timeout 10 xdotool "$@"
}

# ---- the viewer -------------------------------------------------------------

# vantrel_start [STATE_HOME [ARGS...]]: starts the viewer in the background
# with XDG_STATE_HOME=STATE_HOME (default: a folder private to this test) and
# the given command-line arguments.
vantrel_start() {
  local state=${1:-$E2E_WORK/state}
  shift || true
  VANTREL_RUN=$((VANTREL_RUN + 1))
  VANTREL_OUT="$E2E_WORK/vantrel-$VANTREL_RUN.out"
  VANTREL_ERR="$E2E_WORK/vantrel-$VANTREL_RUN.err"
  VANTREL_STATUS=""
  WIN=""
  [ -e "$state" ] || mkdir -p "$state" 2>/dev/null || true
  # VANTREL_WRAPPER: a command to run the viewer under (valgrind, say).
  # shellcheck disable=SC2086
  XDG_STATE_HOME="$state" ${VANTREL_WRAPPER:-} "$VANTREL" "$@" >"$VANTREL_OUT" 2>"$VANTREL_ERR" &
  VANTREL_PID=$!
  echo "$VANTREL_PID" >"$E2E_WORK/vantrel.pid"
  e2e_log "vantrel run $VANTREL_RUN: pid $VANTREL_PID, XDG_STATE_HOME=$state"
}

# vantrel_start_recording: starts the viewer recording into
# $E2E_WORK/session.replay (its path in $script), and waits for its window and
# its ten start lines.
vantrel_start_recording() {
  script="$E2E_WORK/session.replay"
  vantrel_start "$E2E_WORK/state" --record "$script"
  wait_window MainForm
  wait_log_lines 10
}

# vantrel_wait_exit [SECONDS]: waits for the viewer to end; its status goes to
# VANTREL_STATUS.
vantrel_wait_exit() {
  local limit=${1:-10} i
  for i in $(seq $((limit * 20))); do
    e2e_alive "$VANTREL_PID" || break
    sleep 0.05
  done
  e2e_alive "$VANTREL_PID" && fail "vantrel (pid $VANTREL_PID) still runs $limit s later"
  set +e
  wait "$VANTREL_PID"
  VANTREL_STATUS=$?
  set -e
  VANTREL_PID=""
  rm -f "$E2E_WORK/vantrel.pid"
}

# Fails unless the viewer still runs.
vantrel_expect_running() {
  e2e_alive "$VANTREL_PID" || {
    vantrel_wait_exit 1
    fail "vantrel ended unexpectedly ($*), status $VANTREL_STATUS; stderr: $(head -c 500 "$VANTREL_ERR")"
  }
}

# Presses Esc in the main window and expects exit status 0.
vantrel_escape_expect_0() {
  vantrel_expect_running "before Esc"
  xdo windowfocus "$WIN" 2>/dev/null || true
  xdo key Escape
  vantrel_wait_exit "${VANTREL_EXIT_LIMIT:-10}"
  [ "$VANTREL_STATUS" -eq 0 ] ||
    fail "Esc ended vantrel with status $VANTREL_STATUS, not 0; stderr: $(head -c 500 "$VANTREL_ERR")"
  e2e_log "Esc: exit status 0"
}

# ---- windows ----------------------------------------------------------------

# wait_window TITLE [SECONDS]: waits for a viewable window titled exactly
# TITLE; sets WIN, WX, WY.
wait_window() {
  local title=$1 limit=${2:-15} i id=""
  for i in $(seq $((limit * 10))); do
    id=$(xdo search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break
    [ -n "$VANTREL_PID" ] && ! e2e_alive "$VANTREL_PID" && {
      vantrel_wait_exit 1
      fail "vantrel exited with status $VANTREL_STATUS before a window '$title' appeared; stderr: $(head -c 500 "$VANTREL_ERR")"
    }
    sleep 0.1
  done
  [ -n "$id" ] || fail "no visible window titled '$title' within $limit s"
  WIN=$id
  window_geometry
}

# Reads the main window's position and size into WX, WY, WW, WH.
window_geometry() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdo getwindowgeometry --shell "$WIN")"
  WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
}

window_title() {
  xdo getwindowname "$WIN"
}

# wait_title TEXT [SECONDS]: waits until the main window's title is TEXT.
wait_title() {
  local want=$1 limit=${2:-10} i got=""
  for i in $(seq $((limit * 20))); do
    got=$(window_title 2>/dev/null || true)
    [ "$got" = "$want" ] && return 0
    sleep 0.05
  done
  fail "window title is '$got', expected '$want'"
}

# Top-level windows as "id<TAB>name": xdotool cannot match a title that is
# stored as UTF8_STRING only (the error box's), xwininfo reads either kind.
toplevel_windows() {
  timeout 10 xwininfo -root -children 2>/dev/null |
    sed -n 's/^ *\(0x[0-9a-fA-F]*\) "\(.*\)": .*/\1\t\2/p'
}

# wait_toplevel NAME [SECONDS]: prints the id of a top-level window named NAME.
wait_toplevel() {
  local name=$1 limit=${2:-15} i id=""
  for i in $(seq $((limit * 10))); do
    id=$(toplevel_windows | awk -F'\t' -v n="$name" '$2 == n {print $1; exit}')
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# expect_window_icon PNG: the main window's icon (_NET_WM_ICON: width,
# height, then ARGB pixels) is exactly the picture in PNG.
expect_window_icon() {
  local png=$1 got want
  got=$(timeout 10 xprop -notype -id "$WIN" -f _NET_WM_ICON 32c ' = $0+\n' _NET_WM_ICON 2>&1 | sed -n 's/^_NET_WM_ICON = //p')
  [ -n "$got" ] || fail "the window has no icon (_NET_WM_ICON)"
  want=$("$CONVERT" "$png" -format '%w, %h' info:)
  want+=$("$CONVERT" "$png" -depth 8 rgba:- | od -An -v -tu1 -w4 |
    awk '{ printf ", %.0f", $4 * 16777216 + $1 * 65536 + $2 * 256 + $3 }')
  [ "$got" = "$want" ] ||
    fail "the window's icon is not $(basename "$png") (icon starts '${got:0:40}', image '${want:0:40}')"
  e2e_log "window icon: the ${want%%,*}-pixel picture of $png"
}

# ---- pointer and keys ---------------------------------------------------------

# Coordinates are client (surface) coordinates of the main window.
pointer_to() {
  xdo mousemove $((WX + $1)) $((WY + $2))
  sleep 0.15
}

# key NAME...: focuses the main window and types the keys.
press_keys() {
  xdo windowfocus "$WIN" 2>/dev/null || true
  sleep 0.1
  xdo key "$@"
  sleep 0.15
}

# ---- screenshots and pixels -----------------------------------------------------

# shot NAME: waits until three consecutive captures of the screen, 0.1 s
# apart, are identical (the viewer has finished drawing), then saves the
# screen as NAME.png.
shot() {
  local name=$1 a="$E2E_WORK/.cap-a.xwd" b="$E2E_WORK/.cap-b.xwd" i same=0
  timeout 10 xwd -root -silent >"$a"
  for i in $(seq 60); do
    sleep 0.1
    timeout 10 xwd -root -silent >"$b"
    if cmp -s "$a" "$b"; then
      same=$((same + 1))
      [ "$same" -ge 2 ] && break
    else
      same=0
      mv "$b" "$a"
    fi
  done
  [ "$same" -ge 2 ] || fail "the screen kept changing for 6 s (while taking '$name')"
  "$CONVERT" "xwd:$b" "PNG24:$E2E_WORK/$name.png"
  rm -f "$a" "$b"
}

# Pixels of a rectangle of a screenshot, one "x y r g b" line each (x, y
# relative to the rectangle).
region_pixels() {
  local name=$1 x=$2 y=$3 w=$4 h=$5
  "$CONVERT" "$E2E_WORK/$name.png" -crop "${w}x${h}+${x}+${y}" +repage -type TrueColor -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4 \5/p'
}

# px NAME X Y: "r g b" of one screen pixel.
px() {
  local v
  v=$(region_pixels "$1" "$2" "$3" 1 1 | awk '{print $3, $4, $5}')
  [ -n "$v" ] || fail "cannot read pixel ($2,$3) of $1.png"
  echo "$v"
}

# cpx NAME X Y: "r g b" of a pixel given in the window's client coordinates.
cpx() {
  px "$1" $((WX + $2)) $((WY + $3))
}

# expect_cpx NAME X Y "R G B" WHAT
expect_cpx() {
  local got
  got=$(cpx "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$5: client pixel ($2,$3) in $1.png is ($got), expected ($4)"
}

# count_where NAME X Y W H AWK-CONDITION: pixels of the client rectangle for
# which the condition on r, g, b holds.
count_where() {
  local name=$1 x=$2 y=$3 w=$4 h=$5 cond=$6
  region_pixels "$name" $((WX + x)) $((WY + y)) "$w" "$h" |
    awk "{ r = \$3; g = \$4; b = \$5; if ($cond) n++ } END { print n + 0 }"
}

# crop NAME X Y W H OUT: a screen rectangle of a screenshot as its own image.
crop() {
  "$CONVERT" "$E2E_WORK/$1.png" -crop "${4}x${5}+${2}+${3}" +repage "PNG24:$6"
}

# Number of pixels that differ between two images of one size.
ae_count() {
  local out
  out=$(/usr/bin/compare -metric AE "$1" "$2" null: 2>&1 >/dev/null || true)
  [[ "$out" =~ ^[0-9.e+]+$ ]] || fail "compare $1 $2: $out"
  awk -v v="$out" 'BEGIN { printf "%d\n", v + 0 }'
}

# count_changed A B X Y W H: pixels of the client rectangle that differ
# between two screenshots.
# replay_headless SCRIPT: replays SCRIPT with no display, its snaps into
# $E2E_WORK/frames (standard output and error in $E2E_WORK/replay.out and
# replay.err, the log under $E2E_WORK/replay-state); fails unless it ends
# with status 0.
replay_headless() {
  local status
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY XDG_STATE_HOME="$E2E_WORK/replay-state" timeout 60 \
    "$VANTREL" --replay "$1" --frames "$E2E_WORK/frames" >"$E2E_WORK/replay.out" 2>"$E2E_WORK/replay.err"
  status=$?
  set -e
  [ "$status" -eq 0 ] || fail "the replay ended with status $status: $(head -c 500 "$E2E_WORK/replay.err")"
}

# expect_screen_is_frame SHOT NAME: the window's client area in the
# screenshot SHOT equals the replayed frame $E2E_WORK/frames/NAME.png pixel
# for pixel (both kept as $E2E_WORK/screen-NAME.png and replayed-NAME.png).
expect_screen_is_frame() {
  local shot=$1 name=$2 n
  [ -f "$E2E_WORK/frames/$name.png" ] || fail "the replay wrote no frames/$name.png"
  crop "$shot" "$WX" "$WY" 640 480 "$E2E_WORK/screen-$name.png"
  "$CONVERT" "$E2E_WORK/frames/$name.png" -type TrueColor "PNG24:$E2E_WORK/replayed-$name.png"
  n=$(ae_count "$E2E_WORK/screen-$name.png" "$E2E_WORK/replayed-$name.png")
  [ "$n" -eq 0 ] || fail "$name: $n of 640x480 pixels differ between the screen and the replayed frame"
}

count_changed() {
  local a="$E2E_WORK/.crop-a.png" b="$E2E_WORK/.crop-b.png"
  crop "$1" $((WX + $3)) $((WY + $4)) "$5" "$6" "$a"
  crop "$2" $((WX + $3)) $((WY + $4)) "$5" "$6" "$b"
  ae_count "$a" "$b"
}

# count_changed_at A AX AY B BX BY W H: pixels that differ between a client
# rectangle of A and one of B of the same size, elsewhere.
count_changed_at() {
  local a="$E2E_WORK/.crop-a.png" b="$E2E_WORK/.crop-b.png"
  crop "$1" $((WX + $2)) $((WY + $3)) "$7" "$8" "$a"
  crop "$4" $((WX + $5)) $((WY + $6)) "$7" "$8" "$b"
  ae_count "$a" "$b"
}

# count_colour NAME X Y W H "R G B": pixels of the client rectangle of that
# exact colour.
count_colour() {
  local a="$E2E_WORK/.crop-a.png" b="$E2E_WORK/.crop-b.png" r g bl
  read -r r g bl <<<"$6"
  crop "$1" $((WX + $2)) $((WY + $3)) "$4" "$5" "$a"
  "$CONVERT" -size "${4}x${5}" "xc:rgb($r,$g,$bl)" "PNG24:$b"
  echo $(($4 * $5 - $(ae_count "$a" "$b")))
}

# count_drawn NAME X Y W H: pixels of the client rectangle that are not black.
count_drawn() {
  echo $(($4 * $5 - $(count_colour "$1" "$2" "$3" "$4" "$5" "0 0 0")))
}

# Changed pixels per quadrant of the window: "q1 q2 q3 q4".
changed_by_quadrant() {
  echo "$(count_changed "$1" "$2" 0 0 320 240) $(count_changed "$1" "$2" 320 0 320 240)" \
    "$(count_changed "$1" "$2" 0 240 320 240) $(count_changed "$1" "$2" 320 240 320 240)"
}

# ---- the debug log -------------------------------------------------------------

log_file() { echo "${1:-$E2E_WORK/state}/vantrel/log3d.txt"; }

# Number of CR LF ended lines in the log.
log_line_count() {
  local f
  f=$(log_file "${1:-}")
  [ -f "$f" ] || { echo 0; return; }
  grep -c $'\r$' "$f" || true
}

# wait_log_lines N [STATE] [SECONDS]: waits until the log has N lines.
wait_log_lines() {
  local want=$1 state=${2:-} limit=${3:-10} i n=0
  for i in $(seq $((limit * 20))); do
    n=$(log_line_count "$state")
    [ "$n" -ge "$want" ] && break
    sleep 0.05
  done
  [ "$n" -ge "$want" ] || fail "the log has $n lines after $limit s, expected $want"
}
