#!/usr/bin/env bash
# The viewer under valgrind's memcheck through one ordinary session: start,
# hover into two views, a left and a right drag, the mode keys, Esc. Any
# memory error, or memory definitely lost at exit, fails.
source "$(dirname "$0")/lib.sh" "$@"

MEMCHECK_LOG="$E2E_WORK/memcheck.log"
VANTREL_WRAPPER="valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite
  --suppressions=$(dirname "$0")/memcheck.supp --log-file=$MEMCHECK_LOG"
VANTREL_EXIT_LIMIT=60

e2e_start_xvfb
vantrel_start
wait_window MainForm 90
wait_log_lines 10

pointer_to 100 100
pointer_to 400 100
pointer_to 400 300
xdo mousedown 1
pointer_to 430 330
pointer_to 460 350
xdo mouseup 1
press_keys s w
pointer_to 100 300
xdo mousedown 3
pointer_to 150 300
xdo mouseup 3
press_keys plus minus c a z
pointer_to 500 100
vantrel_expect_running "after the session"
vantrel_escape_expect_0
cp "$MEMCHECK_LOG" "$E2E_WORK/memcheck-kept.log" 2>/dev/null || true
grep -q "ERROR SUMMARY:" "$MEMCHECK_LOG" || fail "memcheck wrote no summary"
if grep -q "ERROR SUMMARY: [1-9]" "$MEMCHECK_LOG"; then
  fail "memcheck reported errors: $(grep 'ERROR SUMMARY' "$MEMCHECK_LOG")"
fi
e2e_log "memcheck: $(grep 'ERROR SUMMARY' "$MEMCHECK_LOG" | sed 's/==[0-9]*== //')"
e2e_pass
