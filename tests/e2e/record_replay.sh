#!/usr/bin/env bash
# Record, then replay: the real viewer runs with --record while xdotool
# hovers, drags with the left and the right button, types s, z and +, and
# moves the window; a screenshot is taken and Esc closes it. The recorded
# script, with a snap added before the Esc, is then replayed with no display
# at all: the frame must equal the screenshot's client area, every pixel, and
# the replay's log must have the same lines as the recorded run's.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_xvfb
vantrel_start_recording

# Hover across the views.
pointer_to 100 100
pointer_to 480 120
pointer_to 481 121
wait_title "Vantrel. Vue active : 2"
# A left drag in view 4, a right drag in view 3.
pointer_to 480 360
xdo mousedown 1
pointer_to 500 380
pointer_to 530 405
xdo mouseup 1
pointer_to 100 300
xdo mousedown 3
pointer_to 140 300
pointer_to 170 300
xdo mouseup 3
press_keys s z plus
# Move the window: one "moved" line.
xdo windowmove "$WIN" 50 40
wait_log_lines 11
window_geometry
[ "$WX $WY" = "50 40" ] || fail "the window is at $WX,$WY after the move, expected 50,40"
# Two view changes show the keys' effect in every view.
pointer_to 200 100
pointer_to 420 330
pointer_to 421 331
wait_title "Vantrel. Vue active : 4"
shot final
vantrel_escape_expect_0
[ ! -s "$VANTREL_ERR" ] || fail "stderr of the recorded run: $(head -c 500 "$VANTREL_ERR")"

# The script: what the form received, the Esc last.
[ -s "$script" ] || fail "no script was recorded"
for want in '^screen 1024 768$' '^paint$' '^move ' '^down left ' '^up left ' '^down right ' '^up right ' \
  '^key s$' '^key z$' '^key \+$' '^window 50 40 640 480$'; do
  grep -Eq "$want" "$script" || fail "the recorded script has no line matching /$want/"
done
[ "$(tail -n1 "$script")" = "key Escape" ] || fail "the recorded script's last line is '$(tail -n1 "$script")'"
e2e_log "recorded $(grep -cv '^#' "$script") lines: $(cut -d' ' -f1 "$script" | sort | uniq -c | tr -s ' \n' ' ')"

# Replay it with a snap before the Esc, with no display at all.
sed '$i snap final' "$script" >"$E2E_WORK/with-snap.replay"
replay_headless "$E2E_WORK/with-snap.replay"
[ ! -s "$E2E_WORK/replay.err" ] || fail "stderr of the replay: $(head -c 500 "$E2E_WORK/replay.err")"
expect_screen_is_frame final final
e2e_log "the replayed frame equals the screenshot's client area: 0 of 307200 pixels differ"

# The same log lines (the header's time aside): ten start lines and "moved".
a=$(log_line_count "$E2E_WORK/state")
b=$(log_line_count "$E2E_WORK/replay-state")
[ "$a" -eq "$b" ] || fail "the recorded run's log has $a lines, the replay's $b"
diff <(sed -n '11,$p' "$(log_file "$E2E_WORK/state")") <(sed -n '11,$p' "$(log_file "$E2E_WORK/replay-state")") >/dev/null ||
  fail "the logs differ after their start lines"

# A run that is killed leaves a script of whole lines that replays.
killed="$E2E_WORK/killed.replay"
xdo mousemove 0 0  # away from where the window comes up
vantrel_start "$E2E_WORK/state" --record "$killed"
wait_window MainForm
pointer_to 100 100
pointer_to 480 360
xdo mousedown 1
pointer_to 520 380
kill -KILL "$VANTREL_PID"
vantrel_wait_exit 5
[ "$(tail -c1 "$killed" | od -An -c | tr -d ' ')" = '\n' ] || fail "the killed run's script does not end with a whole line"
grep -q '^move 520 380$' "$killed" || fail "the killed run's script lacks its last move: $(tail -n3 "$killed")"
env -u DISPLAY -u WAYLAND_DISPLAY XDG_STATE_HOME="$E2E_WORK/replay-state" timeout 60 \
  "$VANTREL" --replay "$killed" --frames "$E2E_WORK/killed-frames" 2>"$E2E_WORK/killed.err" ||
  fail "the killed run's script does not replay: $(cat "$E2E_WORK/killed.err")"
e2e_log "a killed run left $(grep -cv '^#' "$killed") whole lines, and they replay"

# A script that cannot be created: status 2, one line, before any window.
vantrel_start "$E2E_WORK/state" --record "$E2E_WORK"
vantrel_wait_exit 10
[ "$VANTREL_STATUS" -eq 2 ] || fail "--record to a folder: status $VANTREL_STATUS, expected 2"
grep -qx "vantrel: cannot record to $E2E_WORK: Is a directory" "$VANTREL_ERR" ||
  fail "--record to a folder: stderr $(cat "$VANTREL_ERR")"
e2e_pass
