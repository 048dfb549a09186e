#!/usr/bin/env bash
# A longer session mixing every input the viewer takes (hovering, left and
# right drags in each view, the mode and material keys, the drag target
# switch, the apex keys, a window move), then Esc: the program keeps
# drawing throughout and ends with status 0.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_xvfb
vantrel_start
wait_window MainForm
wait_log_lines 10

# drag BUTTON X1 Y1 X2 Y2: press at client (X1,Y1), move in two steps, release.
drag() {
  pointer_to "$2" "$3"
  xdo mousedown "$1"
  pointer_to $(((2 * $2 + $4) / 3)) $(((2 * $3 + $5) / 3))
  pointer_to "$4" "$5"
  xdo mouseup "$1"
  sleep 0.15
}

pointer_to 100 100
pointer_to 400 100
pointer_to 100 300
pointer_to 400 300
drag 1 150 120 200 170
vantrel_expect_running "after a left drag in view 1"
drag 3 450 120 400 120
press_keys w
drag 1 150 350 100 300
press_keys s a z
drag 1 450 350 500 400
press_keys c
drag 1 450 120 480 100
drag 3 150 350 200 350
press_keys plus plus minus
pointer_to 100 100
pointer_to 400 300
press_keys minus minus plus W S A Z C
pointer_to 100 300
vantrel_expect_running "after the keys"
shot before-move

xdo windowmove "$WIN" 50 40
wait_log_lines 11
window_geometry
pointer_to 500 100
pointer_to 100 400
shot end
vantrel_expect_running "after the window move"
# Still drawing: every quadrant has drawn pixels.
for q in "0 0" "320 0" "0 240" "320 240"; do
  read -r qx qy <<<"$q"
  n=$(count_drawn end "$qx" "$qy" 320 240)
  [ "$n" -gt 1000 ] || fail "at the end the quadrant at ($qx,$qy) has only $n drawn pixels"
done

vantrel_escape_expect_0
# The log: the ten start lines and one "moved".
f=$(log_file)
[ "$(grep -c $'\r$' "$f")" -eq 11 ] || fail "the log should have 11 lines, it has $(grep -c $'\r$' "$f")"
[ "$(sed -n '11p' "$f" | tr -d '\r')" = moved ] || fail "the log's last line is not 'moved'"
[ ! -s "$VANTREL_ERR" ] || fail "stderr should be empty; it has: $(head -c 500 "$VANTREL_ERR")"
e2e_pass
