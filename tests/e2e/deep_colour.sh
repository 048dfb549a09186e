#!/usr/bin/env bash
# Screens of other depths than 24 bits.
#
#   deep_colour.sh VANTREL [ARTIFACTS] [DEPTH]
#
# DEPTH 30 (the default; 10 bits a channel): the window shows exactly what
# it shows on any screen. A session (hover, a left drag, the solid key, a
# view change) is recorded, and its replay with no display must give every
# pixel of the screenshot's client area. DEPTH 8: a screen the window
# cannot be drawn on at all; standard error says so, once, the viewer takes
# input without crashing and Esc ends it with status 0.
source "$(dirname "$0")/lib.sh" "$@"

E2E_XVFB_DEPTH=${3:-30}
E2E_NAME="$E2E_NAME-$E2E_XVFB_DEPTH"
e2e_start_xvfb
vantrel_start_recording

pointer_to 100 100
pointer_to 101 101
wait_title "Vantrel. Vue active : 1"
pointer_to 480 360
pointer_to 481 361
wait_title "Vantrel. Vue active : 4"
xdo mousedown 1
pointer_to 521 391
pointer_to 561 421
xdo mouseup 1
press_keys s
pointer_to 200 100
pointer_to 201 101
wait_title "Vantrel. Vue active : 1"
shot final

if [ "$E2E_XVFB_DEPTH" = 8 ]; then
  vantrel_escape_expect_0
  n=$(grep -c 'the window cannot be drawn into' "$VANTREL_ERR" || true)
  [ "$n" -eq 1 ] || fail "stderr should say once that the window cannot be drawn into; it has: $(head -c 500 "$VANTREL_ERR")"
  e2e_log "depth 8: $(cat "$VANTREL_ERR")"
  e2e_pass
  exit 0
fi

drawn=$(count_drawn final 0 0 640 480)
[ "$drawn" -gt 50000 ] || fail "only $drawn pixels of the window are drawn at depth $E2E_XVFB_DEPTH (final.png)"
expect_cpx final 160 23 "255 255 255" "view 1 raised frame, top edge"
vantrel_escape_expect_0
[ ! -s "$VANTREL_ERR" ] || fail "stderr of the recorded run: $(head -c 500 "$VANTREL_ERR")"

sed '$i snap final' "$script" >"$E2E_WORK/with-snap.replay"
replay_headless "$E2E_WORK/with-snap.replay"
expect_screen_is_frame final final
e2e_log "depth $E2E_XVFB_DEPTH: $drawn pixels drawn; the replayed frame equals the screen's client area"
e2e_pass
