#!/usr/bin/env bash
# What a fast drag leaves on the screen is what the viewer drew: bursts of
# pointer moves sent back to back (frames following each other while the
# server still copies the last one), a left drag in view 4 and a right drag
# in view 3, recorded; screenshots in the middle of the left drag and at
# the end. The script is then replayed with no display, with a snap at each
# of those two points: every pixel of the window must equal the frame.
#
#   present_drag.sh VANTREL [ARTIFACTS] [noshm]
#
# With "noshm" the X server offers no shared memory (MIT-SHM disabled), so
# the window's pixels go through SDL's window surface instead.
source "$(dirname "$0")/lib.sh" "$@"

if [ "${3:-}" = noshm ]; then
  E2E_XVFB_ARGS="-extension MIT-SHM"
  E2E_NAME="$E2E_NAME-noshm"
fi
e2e_start_xvfb
vantrel_start_recording

# burst X0 Y0 DX DY N: N moves from (X0, Y0) (client coordinates), each DX,
# DY from the last, with a zigzag, in one xdotool call.
burst() {
  local moves=() i
  for i in $(seq "$5"); do
    moves+=(mousemove $((WX + $1 + i * $3 + (i % 3) * 7)) $((WY + $2 + i * $4 - (i % 4) * 5)))
  done
  timeout 30 xdotool "${moves[@]}"
}

pointer_to 480 360
pointer_to 481 361
wait_title "Vantrel. Vue active : 4"
xdo mousedown 1
burst 481 361 1 1 150
burst 631 511 -2 -1 100
shot dragging
xdo mouseup 1
pointer_to 100 300
xdo mousedown 3
burst 100 300 1 0 120
shot scaled
xdo mouseup 3
pointer_to 200 100
pointer_to 420 330
pointer_to 421 331
wait_title "Vantrel. Vue active : 4"
shot final
vantrel_escape_expect_0
[ ! -s "$VANTREL_ERR" ] || fail "stderr of the recorded run: $(head -c 500 "$VANTREL_ERR")"

# The replay, with a snap where each screenshot was taken: before the first
# release of each button, and before the Esc.
[ "$(tail -n1 "$script")" = "key Escape" ] || fail "the recorded script's last line is '$(tail -n1 "$script")'"
awk '/^up left/ && !l {print "snap dragging"; l = 1} /^up right/ && !r {print "snap scaled"; r = 1}
     /^key Escape$/ {print "snap final"} {print}' "$script" >"$E2E_WORK/with-snaps.replay"
e2e_log "recorded $(grep -c '^move ' "$script") moves of $(grep -cv '^#' "$script") lines"
replay_headless "$E2E_WORK/with-snaps.replay"
for name in dragging scaled final; do
  expect_screen_is_frame "$name" "$name"
  e2e_log "$name: the screen equals the replayed frame, all 307200 pixels"
done
# The check is not blind: the drag changed the picture.
n=$(ae_count "$E2E_WORK/replayed-dragging.png" "$E2E_WORK/replayed-final.png")
[ "$n" -gt 1000 ] || fail "the frames during the drag and at the end differ in only $n pixels"
e2e_pass
