#!/usr/bin/env bash
# Dragging in a view: during a left drag only the pressed quadrant is
# redrawn (with the pressed frame), and the second cone, invisible until the
# first drag, appears there; the release redraws the other quadrants with the
# same scene. A right drag scales, again redrawing only its quadrant.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_xvfb
vantrel_start
wait_window MainForm

WHITE="255 255 255"
GREY="128 128 128"
# The inside of a quadrant, clear of its frame and label: x 6..313, y 28..232.
IN_X=6 IN_Y=28 IN_W=308 IN_H=205

expect_only_changed() {
  local a=$1 b=$2 which=$3 what=$4 q n
  read -r -a n <<<"$(changed_by_quadrant "$a" "$b")"
  for q in 1 2 3 4; do
    if [ "$q" = "$which" ]; then
      [ "${n[$((q - 1))]}" -gt 0 ] || fail "$what: quadrant $q did not change ($a.png vs $b.png)"
    else
      [ "${n[$((q - 1))]}" -eq 0 ] ||
        fail "$what: quadrant $q changed in ${n[$((q - 1))]} pixels ($a.png vs $b.png); only quadrant $which should"
    fi
  done
  e2e_log "$what: changed pixels per quadrant ${n[*]}"
}

# new_pixels SHOT_A AX AY SHOT_B BX BY: pixels of the inside of a quadrant
# drawn in B (at BX,BY) where A (at AX,AY) is black.
new_pixels() {
  paste -d' ' <(region_pixels "$1" $((WX + $2 + IN_X)) $((WY + $3 + IN_Y)) $IN_W $IN_H) \
    <(region_pixels "$4" $((WX + $5 + IN_X)) $((WY + $6 + IN_Y)) $IN_W $IN_H) |
    awk '$3 + $4 + $5 == 0 && $8 + $9 + $10 > 0 {n++} END {print n + 0}'
}

# diff_inside SHOT_A AX AY SHOT_B BX BY: pixels of the insides of two
# quadrants (at AX,AY in A and BX,BY in B) that differ.
diff_inside() {
  count_changed_at "$1" $(($2 + IN_X)) $(($3 + IN_Y)) "$4" $(($5 + IN_X)) $(($6 + IN_Y)) $IN_W $IN_H
}

# ---- left drag in view 4 ----------------------------------------------------------
pointer_to 480 360
pointer_to 481 361
wait_title "Vantrel. Vue active : 4"
shot hovered
expect_cpx hovered 480 240 "$WHITE" "view 4 raised frame, top edge"
expect_cpx hovered 635 300 "$GREY" "view 4 raised frame, right edge"

xdo mousedown 1
shot pressed
# Pressed frame: the colours swap.
expect_cpx pressed 480 240 "$GREY" "view 4 pressed frame, top edge"
expect_cpx pressed 324 300 "$GREY" "view 4 pressed frame, left edge"
expect_cpx pressed 635 300 "$WHITE" "view 4 pressed frame, right edge"
expect_cpx pressed 480 475 "$WHITE" "view 4 pressed frame, bottom edge"

pointer_to 521 391
shot dragged1
vantrel_expect_running "during the left drag"
expect_only_changed pressed dragged1 4 "left drag, first move"
expect_cpx dragged1 480 240 "$GREY" "view 4 frame during the drag, top edge"
# The second cone appears: pixels drawn in quadrant 4 that are black in
# quadrant 3, which still shows the scene as it was before the drag.
appeared=$(new_pixels pressed 0 240 dragged1 320 240)
[ "$appeared" -gt 200 ] || fail "the drag should make the second cone appear in view 4; only $appeared new pixels"
e2e_log "second cone appeared in view 4: $appeared new pixels"

pointer_to 561 421
shot dragged2
expect_only_changed pressed dragged2 4 "left drag, second move"
moved=$(count_changed dragged1 dragged2 320 240 320 240)
[ "$moved" -gt 0 ] || fail "a further move of the drag did not turn the cone (quadrant 4 unchanged)"

xdo mouseup 1
shot released
expect_cpx released 480 240 "$WHITE" "view 4 raised frame after the release, top edge"
expect_cpx released 635 300 "$GREY" "view 4 raised frame after the release, right edge"
read -r -a n <<<"$(changed_by_quadrant dragged2 released)"
[ "${n[0]}" -gt 0 ] && [ "${n[1]}" -gt 0 ] && [ "${n[2]}" -gt 0 ] ||
  fail "the release should redraw quadrants 1 to 3; changed pixels per quadrant: ${n[*]}"
# They now show the same scene as view 4 did at the end of the drag.
for q in "0 0" "320 0" "0 240"; do
  read -r qx qy <<<"$q"
  d=$(diff_inside dragged2 320 240 released "$qx" "$qy")
  [ "$d" -eq 0 ] || fail "after the release the quadrant at ($qx,$qy) differs from view 4's drag image in $d pixels"
done
e2e_log "release: quadrants 1-3 redrawn with the scene view 4 showed"

# ---- right drag in view 3 ------------------------------------------------------------
pointer_to 100 300
pointer_to 101 301
wait_title "Vantrel. Vue active : 3"
xdo mousedown 3
shot right-pressed
pointer_to 141 301
shot right-dragged
vantrel_expect_running "during the right drag"
expect_only_changed right-pressed right-dragged 3 "right drag"
d=$(diff_inside right-pressed 0 240 right-dragged 0 240)
[ "$d" -gt 100 ] || fail "the right drag should rescale the cone in view 3; only $d pixels changed inside it"
xdo mouseup 3
shot right-released
read -r -a n <<<"$(changed_by_quadrant right-dragged right-released)"
[ "${n[0]}" -gt 0 ] && [ "${n[1]}" -gt 0 ] && [ "${n[3]}" -gt 0 ] ||
  fail "the release should redraw quadrants 1, 2 and 4; changed pixels per quadrant: ${n[*]}"
d=$(diff_inside right-dragged 0 240 right-released 320 240)
[ "$d" -eq 0 ] || fail "after the right drag view 4 differs from view 3's drag image in $d pixels"
e2e_log "right drag: only view 3 redrawn during it; the release shows the same scene elsewhere"

vantrel_escape_expect_0
e2e_pass
