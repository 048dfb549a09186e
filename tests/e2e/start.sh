#!/usr/bin/env bash
# Start-up on a plain X server (no window manager): the window's title, size
# and centred place, the debug log's first ten lines, the first frame, Esc;
# then a second run appends to the log and window moves are logged.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_xvfb
STATE="$E2E_WORK/state"

# Pinkish: strong red, some green and blue, both under the red.
PINK='r >= 200 && g >= 64 && b >= 64 && g < r && b < r'

# Checks the ten lines a start writes, from line $1 (1-based) of the log.
check_start_block() {
  local first=$1 f lines dashes
  f=$(log_file "$STATE")
  mapfile -t lines < <(sed 's/\r$//' "$f")
  dashes=$(printf '%053d' 0 | tr 0 -)
  local -a want=("" "$dashes" "@time" "$dashes" "" "Creation de la surface fenetree" "Create clipper" "Handle"
    "Set Clipper" "Viewport")
  local i got
  for i in $(seq 0 9); do
    got=${lines[$((first - 1 + i))]-<missing>}
    if [ "${want[$i]}" = "@time" ]; then
      [[ "$got" =~ ^Debut\ du\ debugging\ :\ [0-9]{1,2}:[0-9]{2}:[0-9]{2}$ ]] ||
        fail "log line $((first + i)) is '$got', expected 'Debut du debugging : HH:MM:SS'"
    else
      [ "$got" = "${want[$i]}" ] || fail "log line $((first + i)) is '$got', expected '${want[$i]}'"
    fi
  done
}

# Every line of the log ends in CR LF: as many LF as CR LF, no lone CR.
check_crlf() {
  local f lf crlf cr
  f=$(log_file "$STATE")
  lf=$(tr -cd '\n' <"$f" | wc -c)
  cr=$(tr -cd '\r' <"$f" | wc -c)
  crlf=$(grep -c $'\r$' "$f" || true)
  [ "$lf" -eq "$1" ] && [ "$cr" -eq "$1" ] && [ "$crlf" -eq "$1" ] ||
    fail "the log should have $1 CR LF ended lines; it has $lf LF, $cr CR, $crlf lines ending in CR LF"
  [ "$(tail -c 2 "$f" | od -An -tu1 | tr -s ' ' | sed 's/^ //;s/ $//')" = "13 10" ] ||
    fail "the log does not end with CR LF"
}

# ---- first run ----------------------------------------------------------------
vantrel_start "$STATE"
wait_window MainForm
[ "$(window_title)" = MainForm ] || fail "title is '$(window_title)', expected 'MainForm'"
[ "$WW" -eq 640 ] && [ "$WH" -eq 480 ] || fail "window size is ${WW}x${WH}, expected 640x480"
[ "$WX" -eq 192 ] && [ "$WY" -eq 144 ] || fail "window is at ($WX,$WY), expected centred at (192,144)"
e2e_log "window $WIN: 640x480 at (192,144), title MainForm"

# The first frame: the cone's base seen from the front, centred at surface
# (448,144), that is screen (640,288).
for _ in $(seq 50); do
  shot first-frame
  [ "$(count_where first-frame 448 144 1 1 "$PINK")" -eq 1 ] && break
  sleep 0.2
done
[ "$(count_where first-frame 448 144 1 1 "$PINK")" -eq 1 ] ||
  fail "screen (640,288), the first cone's centre, is ($(px first-frame 640 288)), expected pinkish"
[ "$(px first-frame 200 600)" = "0 0 0" ] || fail "screen (200,600) is ($(px first-frame 200 600)), expected black"
expect_cpx first-frame 20 20 "0 0 0" "the background (top-left)"
expect_cpx first-frame 630 470 "0 0 0" "the background (bottom-right)"
# Blue and magenta spokes around the centre.
blue=$(count_where first-frame 320 0 320 240 'b >= 128 && r < 64 && g < 64')
magenta=$(count_where first-frame 320 0 320 240 'b >= 128 && r >= 128 && g < 64')
[ "$blue" -gt 100 ] && [ "$magenta" -gt 100 ] ||
  fail "expected blue and magenta spokes around the centre; found $blue blue and $magenta magenta pixels"
# The spokes run off the window's right and top edges, not the left or bottom.
right=$(count_where first-frame 639 0 1 480 'r + g + b > 0')
top=$(count_where first-frame 0 0 640 1 'r + g + b > 0')
left=$(count_where first-frame 0 0 1 480 'r + g + b > 0')
bottom=$(count_where first-frame 0 479 640 1 'r + g + b > 0')
[ "$right" -ge 5 ] && [ "$top" -ge 5 ] ||
  fail "the spokes should reach the right and top edges: $right drawn pixels on the right column, $top on the top row"
[ "$left" -eq 0 ] && [ "$bottom" -eq 0 ] ||
  fail "the left column and the bottom row should be black: $left and $bottom drawn pixels"
e2e_log "first frame: pink centre at (640,288), $blue blue and $magenta magenta pixels, spokes cut by the right and top edges"

# The log: exactly ten CR LF lines; showing the window added nothing.
f=$(log_file "$STATE")
[ -f "$f" ] || fail "no log at $f"
[ "$(head -c 2 "$f" | od -An -tu1 | tr -s ' ' | sed 's/^ //;s/ $//')" = "13 10" ] ||
  fail "the log's first two bytes are not 13 10: $(head -c 2 "$f" | od -An -tu1)"
check_crlf 10
check_start_block 1
e2e_log "log: the ten start lines, CR LF"

vantrel_escape_expect_0

# ---- second run: the log grows to 20 lines; window moves add "moved" ------
vantrel_start "$STATE"
wait_window MainForm
shot second-run
check_crlf 20
check_start_block 1
check_start_block 11
e2e_log "second run: 20 lines"

xdo windowmove "$WIN" 100 50
wait_log_lines 21 "$STATE"
window_geometry
[ "$WX" -eq 100 ] && [ "$WY" -eq 50 ] || fail "after windowmove the window is at ($WX,$WY), expected (100,50)"
xdo windowmove "$WIN" 300 200
wait_log_lines 22 "$STATE"
shot moved
sleep 0.3
check_crlf 22
mapfile -t lines < <(sed 's/\r$//' "$f")
[ "${lines[20]}" = moved ] && [ "${lines[21]}" = moved ] ||
  fail "lines 21 and 22 are '${lines[20]}' and '${lines[21]}', expected 'moved' twice"
e2e_log "two moves: two 'moved' lines"

vantrel_escape_expect_0
check_crlf 22
e2e_pass
