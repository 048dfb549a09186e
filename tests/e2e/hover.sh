#!/usr/bin/env bash
# Hovering over the four views: the title shows the active view from before
# each move, the active view gets a raised bevelled frame and its yellow
# label, and the other three quadrants are redrawn with a small whole image
# of the scene.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_xvfb
vantrel_start
wait_window MainForm
shot start

WHITE="255 255 255"
GREY="128 128 128"
BLACK="0 0 0"
YELLOW='r == 255 && g == 255 && b == 0'
BLACK_COND='r == 0 && g == 0 && b == 0'
PINK='r >= 200 && g >= 64 && b >= 64 && g < r && b < r'

# label_cells SHOT X Y CHARS: the label's 8x16 cells hold only yellow and
# black, with some of each.
check_label() {
  local s=$1 x=$2 y=$3 chars=$4 what=$5 w yellow black
  w=$((8 * chars))
  yellow=$(count_where "$s" "$x" "$y" "$w" 16 "$YELLOW")
  black=$(count_where "$s" "$x" "$y" "$w" 16 "$BLACK_COND")
  [ $((yellow + black)) -eq $((w * 16)) ] ||
    fail "$what label cells at ($x,$y) ${w}x16 in $s.png: $yellow yellow + $black black of $((w * 16)) pixels"
  [ "$yellow" -ge $((8 * chars)) ] && [ "$black" -gt "$yellow" ] ||
    fail "$what label at ($x,$y) in $s.png: $yellow yellow and $black black pixels; expected yellow text on black cells"
}

# check_no_label SHOT X Y CHARS: no yellow where a label would be.
check_no_label() {
  local n
  n=$(count_where "$1" "$2" "$3" $((8 * $4)) 16 "$YELLOW")
  [ "$n" -eq 0 ] || fail "$5: $n yellow pixels at ($2,$3) in $1.png, expected the label gone"
}

# ---- into view 1 ----------------------------------------------------------------
pointer_to 100 100
wait_title "Vantrel. Vue active : 0"
shot view1
# Raised frame of view 1: white top and left, grey right and bottom.
expect_cpx view1 100 23 "$WHITE" "view 1 top edge"
expect_cpx view1 4 100 "$WHITE" "view 1 left edge"
expect_cpx view1 315 100 "$GREY" "view 1 right edge"
expect_cpx view1 100 235 "$GREY" "view 1 bottom edge"
check_label view1 10 30 4 "FACE"
# The other quadrants now hold a small whole image of the scene: the cone's
# centre, (448,144) in the full surface, is at (224,72) in each viewport.
for q in "320 0" "0 240" "320 240"; do
  read -r qx qy <<<"$q"
  [ "$(count_where view1 $((qx + 224)) $((qy + 72)) 1 1 "$PINK")" -eq 1 ] ||
    fail "quadrant at ($qx,$qy): its small image's centre ($((qx + 224)),$((qy + 72))) is ($(cpx view1 $((qx + 224)) $((qy + 72)))), expected pinkish"
done
# Quadrant 1 keeps what it had: the first frame's pixels, except for the frame and label.
changed=$(count_changed start view1 6 48 308 186)
[ "$changed" -eq 0 ] || fail "inside view 1 $changed pixels changed; the active quadrant should keep its image"
e2e_log "view 1: title '…: 0', raised frame, FACE label, other quadrants redrawn"

# ---- into view 2, then once more within view 2 -----------------------------------
pointer_to 400 100
wait_title "Vantrel. Vue active : 1"
shot view2-entered
pointer_to 450 120
wait_title "Vantrel. Vue active : 2"
shot view2
# Moving within view 2 redraws nothing.
changed=$(count_changed view2-entered view2 0 0 640 480)
[ "$changed" -eq 0 ] || fail "a move within view 2 changed $changed pixels"
# Raised frame of view 2 on its four edges.
expect_cpx view2 324 24 "$WHITE" "view 2 left edge (top end)"
expect_cpx view2 324 130 "$WHITE" "view 2 left edge"
expect_cpx view2 324 235 "$WHITE" "view 2 left edge (bottom end)"
expect_cpx view2 324 23 "$WHITE" "view 2 top edge (left end)"
expect_cpx view2 480 23 "$WHITE" "view 2 top edge"
expect_cpx view2 634 23 "$WHITE" "view 2 top edge (right end)"
expect_cpx view2 635 25 "$GREY" "view 2 right edge (top end)"
expect_cpx view2 635 130 "$GREY" "view 2 right edge"
expect_cpx view2 635 234 "$GREY" "view 2 right edge (bottom end)"
expect_cpx view2 480 235 "$GREY" "view 2 bottom edge"
expect_cpx view2 635 235 "$GREY" "view 2 bottom edge (right end)"
# Just outside the frame's corners and edges.
expect_cpx view2 324 22 "$BLACK" "above view 2's top edge"
expect_cpx view2 323 100 "$BLACK" "left of view 2's left edge"
check_label view2 330 30 6 "GAUCHE"
# View 1 was redrawn: its frame and label are gone.
check_no_label view2 10 30 4 "view 1 after leaving it"
[ "$(cpx view2 4 100)" != "$WHITE" ] || fail "view 1's left edge is still drawn after moving to view 2"
[ "$(cpx view2 100 23)" != "$WHITE" ] || fail "view 1's top edge is still drawn after moving to view 2"
e2e_log "view 2: titles '…: 1' then '…: 2', raised frame (white top/left, grey right/bottom), GAUCHE label"

# ---- views 3 and 4: frames and labels -----------------------------------------
pointer_to 100 300
wait_title "Vantrel. Vue active : 2"
pointer_to 101 301
wait_title "Vantrel. Vue active : 3"
shot view3
expect_cpx view3 100 240 "$WHITE" "view 3 top edge"
expect_cpx view3 4 300 "$WHITE" "view 3 left edge"
expect_cpx view3 315 300 "$GREY" "view 3 right edge"
expect_cpx view3 100 475 "$GREY" "view 3 bottom edge"
check_label view3 10 250 4 "HAUT"
check_no_label view3 330 30 6 "view 2 after leaving it"
pointer_to 500 300
wait_title "Vantrel. Vue active : 3"
pointer_to 501 301
wait_title "Vantrel. Vue active : 4"
shot view4
expect_cpx view4 480 240 "$WHITE" "view 4 top edge"
expect_cpx view4 324 300 "$WHITE" "view 4 left edge"
expect_cpx view4 635 300 "$GREY" "view 4 right edge"
expect_cpx view4 480 475 "$GREY" "view 4 bottom edge"
check_label view4 330 250 11 "PERSPECTIVE"
check_no_label view4 10 250 4 "view 3 after leaving it"
e2e_log "views 3 and 4: frames, HAUT and PERSPECTIVE labels"

# ---- back to view 1 ----------------------------------------------------------------
pointer_to 50 50
wait_title "Vantrel. Vue active : 4"
pointer_to 51 51
wait_title "Vantrel. Vue active : 1"
shot back-to-view1
expect_cpx back-to-view1 100 23 "$WHITE" "view 1 top edge, again"
check_label back-to-view1 10 30 4 "FACE"

vantrel_escape_expect_0
e2e_pass
