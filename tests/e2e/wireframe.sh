#!/usr/bin/env bash
# Fill modes: "w" (wireframe, no culling) draws more edges than the start-up
# mode (the first cone's side fan appears), "s" fills the faces. Keys do not
# redraw by themselves; the next view change shows them. The scene's
# matrices do not change here (no drag), so each quadrant redrawn by a view
# change shows the same scene, only in the new mode.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_xvfb
vantrel_start
wait_window MainForm


# Entering view 1 redraws quadrants 2, 3 and 4; entering view 2 redraws 1, 3
# and 4. Quadrants 3 and 4 are compared.
enter_view1() {
  pointer_to 100 100
  pointer_to 101 101
  wait_title "Vantrel. Vue active : 1"
}
enter_view2() {
  pointer_to 400 100
  pointer_to 401 101
  wait_title "Vantrel. Vue active : 2"
}
drawn_q3() { count_drawn "$1" 0 240 320 240; }
drawn_q4() { count_drawn "$1" 320 240 320 240; }

# ---- the start-up mode -----------------------------------------------------------
enter_view1
shot start-mode
a3=$(drawn_q3 start-mode)
a4=$(drawn_q4 start-mode)
[ "$a3" -gt 1000 ] || fail "quadrant 3 should show the scene; only $a3 drawn pixels"

# ---- w: nothing is redrawn until the next view change ----------------------------
press_keys w
vantrel_expect_running "after w"
shot after-w-key
changed=$(count_changed start-mode after-w-key 0 0 640 480)
[ "$changed" -eq 0 ] || fail "the key w alone changed $changed pixels; keys should not redraw"
enter_view2
shot wireframe
w3=$(drawn_q3 wireframe)
w4=$(drawn_q4 wireframe)
e2e_log "drawn pixels, start-up mode: q3 $a3, q4 $a4; wireframe: q3 $w3, q4 $w4"
[ "$w3" -gt $((a3 + 500)) ] && [ "$w4" -gt $((a4 + 500)) ] ||
  fail "after w the redrawn quadrants should show more edges: q3 $a3 -> $w3, q4 $a4 -> $w4 drawn pixels"
# Every edge drawn before is still drawn: the base is still there.
lost=$(paste -d' ' <(region_pixels start-mode $((WX)) $((WY + 240)) 320 240) \
  <(region_pixels wireframe $((WX)) $((WY + 240)) 320 240) |
  awk '$3 + $4 + $5 > 0 && $8 + $9 + $10 == 0 {n++} END {print n + 0}')
[ "$lost" -lt $((a3 / 20)) ] || fail "after w $lost of quadrant 3's $a3 drawn pixels became black"

# ---- s: filled faces --------------------------------------------------------------
press_keys s
shot after-s-key
changed=$(count_changed wireframe after-s-key 0 0 640 480)
[ "$changed" -eq 0 ] || fail "the key s alone changed $changed pixels; keys should not redraw"
enter_view1
shot solid
s3=$(drawn_q3 solid)
s4=$(drawn_q4 solid)
e2e_log "solid: q3 $s3, q4 $s4 drawn pixels"
[ "$s3" -gt $((w3 + 5000)) ] && [ "$s4" -gt $((w4 + 5000)) ] ||
  fail "after s the redrawn quadrants should be filled: q3 $w3 -> $s3, q4 $w4 -> $s4 drawn pixels"
# Filled: around the cone's centre (224,72 in each viewport) every pixel is drawn.
centre=$(count_drawn solid $((224 - 10)) $((240 + 72 - 10)) 21 21)
[ "$centre" -eq 441 ] || fail "after s the 21x21 pixels around quadrant 3's cone centre should all be drawn; $centre are"

# ---- Ctrl+W and Alt+W are no W: the next redraw is still solid ----------------
press_keys ctrl+w
press_keys alt+w
vantrel_expect_running "after ctrl+w and alt+w"
enter_view2
shot after-ctrl-alt-w
d=$(count_changed solid after-ctrl-alt-w 0 240 640 240)
[ "$d" -eq 0 ] || fail "ctrl+w or alt+w switched the fill mode: $d pixels of quadrants 3 and 4 differ from the solid image"
enter_view1

# ---- w again: the same wireframe image as before --------------------------------
press_keys w
enter_view2
shot wireframe-again
d=$(count_changed wireframe wireframe-again 0 240 640 240)
[ "$d" -eq 0 ] || fail "w after s should give the same wireframe image in quadrants 3 and 4; $d pixels differ"
e2e_log "w again: quadrants 3 and 4 identical to the first wireframe image"

vantrel_escape_expect_0
e2e_pass
