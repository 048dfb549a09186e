#!/usr/bin/env bash
# Without a display (DISPLAY unset) the viewer says so in one line on
# standard error and exits with status 1.
source "$(dirname "$0")/lib.sh" "$@"

unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER

# run_without_display NAME: runs the viewer; sets status, out, err.
run_without_display() {
  out="$E2E_WORK/$1.out"
  err="$E2E_WORK/$1.err"
  set +e
  XDG_STATE_HOME="$E2E_WORK/state" timeout 30 "$VANTREL" >"$out" 2>"$err" </dev/null
  status=$?
  set -e
  [ "$status" -ne 124 ] || fail "$1: vantrel without a display still ran 30 s later"
  [ "$status" -eq 1 ] || fail "$1: without a display vantrel exited with status $status, expected 1; stderr: $(cat "$err")"
  [ ! -s "$out" ] || fail "$1: nothing should go to stdout; got: $(cat "$out")"
}

# As in a desktop session without a display server running: the session's
# runtime folder exists (private and empty here).
export XDG_RUNTIME_DIR="$E2E_WORK/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
run_without_display session
lines=$(wc -l <"$err")
[ "$lines" -eq 1 ] || fail "expected one line on stderr, got $lines: $(cat "$err")"
[ "$(tail -c 1 "$err" | od -An -tu1 | tr -d ' ')" = 10 ] || fail "the stderr line does not end with a newline"
grep -qi 'display' "$err" || fail "the stderr line does not mention the display: $(cat "$err")"
e2e_log "exit 1, stderr: $(cat "$err")"

# A bare environment (no runtime folder either, as under cron or in a
# container): still status 1 and the viewer's own line, once. Other lines
# come from the libraries probing for a display server; they are shown.
unset XDG_RUNTIME_DIR
run_without_display bare
own=$(grep -c '^vantrel: .*display' "$err" || true)
[ "$own" -eq 1 ] || fail "bare environment: expected the viewer's one 'vantrel: ... display' line, got: $(cat "$err")"
others=$(grep -vc '^vantrel: ' "$err" || true)
[ "$others" -eq 0 ] || e2e_log "note: without XDG_RUNTIME_DIR stderr has $others more line(s): $(grep -v '^vantrel: ' "$err")"
e2e_pass
