#!/usr/bin/env bash
# Processor time the real viewer spends per pointer motion of a long left
# drag, as scripts/bench measures it ("Real viewer on Xvfb"), alone and for
# several viewers side by side on the same Xvfb with the same moves.
#
#   bench/motion.sh [VIEWER...]       (default: build-bench/vantrel)
#   VANTREL_MOTION_ROUNDS=N           rounds (3); each round runs every viewer
#                                     once, in turn, so that a busy moment of
#                                     the machine hits all of them alike
#   VANTREL_MOTION_PERF=DIR           also record `perf record -g` of each run
#                                     of the first viewer into DIR (with
#                                     VANTREL_MOTION_PERF_CG the call-graph
#                                     options instead of -g, e.g. "--call-graph
#                                     dwarf,16384 -F 2000")
#   VANTREL_MOTION_STAT=1             also count, per motion, the system calls
#                                     and context switches of every viewer's
#                                     solid drag (perf stat)
#   VANTREL_MOTION_CPUS=V,X           run the viewers on processor V and the
#                                     Xvfb on processor X (taskset), e.g. 0,0
#                                     (one processor) or 0,1 (two); unset, the
#                                     scheduler places both, as on a desktop
#   VANTREL_MOTION_NOSHM=1            start the Xvfb without shared memory
#                                     (-extension MIT-SHM): every present is
#                                     sent through the connection instead
#   VANTREL_MOTION_BUSY=1             with VANTREL_MOTION_CPUS: keep processor
#                                     V busy with a loop of the lowest
#                                     priority (SCHED_IDLE), so that it never
#                                     sits idle between the moves: what the
#                                     viewer's waits cost is then the
#                                     difference to a run without
#
# Starts its own Xvfb (1024x768x24, black root, no TCP, display picked with
# -displayfd, stopped by its PID). Each run starts the viewer (the window is
# centred: view 4 at screen 672,504), waits for its window, then makes the
# drags scripts/bench makes: press in view 4, 2,000 moves one millisecond
# apart, release; first in the start-up wireframe, then solid after the key
# s. The figure is the viewer's utime + stime (/proc/PID/stat) over the moves
# divided by their number, printed in scripts/bench's format; beside it the
# same from the scheduler's nanosecond count (/proc/PID/task/*/schedstat),
# which has no 10 ms tick. A measurement, not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  cmake -S . -B build-bench -DVANTREL_BENCH=ON -DVANTREL_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-bench -j"$(nproc)" --target vantrel >/dev/null
  set -- build-bench/vantrel
fi
viewers=()
for v in "$@"; do
  [ -x "$v" ] || { echo "motion: $v is not a program" >&2; exit 2; }
  viewers+=("$(realpath "$v")")
done
rounds=${VANTREL_MOTION_ROUNDS:-3}
perf_dir=${VANTREL_MOTION_PERF:-}
stat_calls=${VANTREL_MOTION_STAT:-}
cpus=${VANTREL_MOTION_CPUS:-}
on_viewer_cpu=() on_xvfb_cpu=()
if [ -n "$cpus" ]; then
  [[ "$cpus" =~ ^[0-9]+,[0-9]+$ ]] || { echo "motion: VANTREL_MOTION_CPUS is V,X (processor numbers), not $cpus" >&2; exit 2; }
  on_viewer_cpu=(taskset -c "${cpus%,*}")
  on_xvfb_cpu=(taskset -c "${cpus#*,}")
fi
busy=${VANTREL_MOTION_BUSY:-}
busy_pid=""
if [ -n "$busy" ]; then
  [ -n "$cpus" ] || { echo "motion: VANTREL_MOTION_BUSY needs VANTREL_MOTION_CPUS" >&2; exit 2; }
  command -v chrt >/dev/null || { echo "motion: VANTREL_MOTION_BUSY needs chrt" >&2; exit 2; }
fi
drag_moves=2000
hz=$(getconf CLK_TCK)

work=$(mktemp -d /tmp/vantrel-motion-XXXXXX)
xvfb_pid="" viewer_pid="" perf_pid=""
stop_pid() {  # stop_pid PID: TERM, then KILL after 3 s
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  stop_pid "$busy_pid"
  stop_pid "$perf_pid"
  stop_pid "$viewer_pid"
  stop_pid "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb() {
  : >"$work/display"
  local no_shm=()
  [ -n "${VANTREL_MOTION_NOSHM:-}" ] && no_shm=(-extension MIT-SHM)
  "${on_xvfb_cpu[@]}" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -br "${no_shm[@]}" 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "motion: no Xvfb"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
}
start_xvfb
if [ -n "$busy" ]; then
  chrt -i 0 taskset -c "${cpus%,*}" sh -c 'while :; do :; done' &
  busy_pid=$!
fi
unset WAYLAND_DISPLAY SDL_VIDEODRIVER
export XDG_STATE_HOME="$work/state"
mkdir -p "$XDG_STATE_HOME"

ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }  # utime + stime
nanos() { cat /proc/"$1"/task/*/schedstat | awk '{s += $1} END {printf "%.0f", s}'; }
moves=()
for i in $(seq "$drag_moves"); do
  moves+=(mousemove $((672 + (i % 2) * 24 - (i % 5) * 3)) $((504 + (i % 3) * 9)) sleep 0.001)
done
long_drag() {  # long_drag -> "ticks nanoseconds" the viewer spent on the moves
  local a b na nb
  xdotool mousemove 672 504 mousedown 1
  sleep 0.3
  a=$(ticks "$viewer_pid"); na=$(nanos "$viewer_pid")
  xdotool "${moves[@]}"
  sleep 0.3
  b=$(ticks "$viewer_pid"); nb=$(nanos "$viewer_pid")
  xdotool mouseup 1
  sleep 0.2
  echo "$((b - a)) $((nb - na))"
}
per_motion() {  # per_motion TITLE "TICKS NANOS"
  awk -v t="$1" -v k="${2% *}" -v ns="${2#* }" -v n="$drag_moves" -v hz="$hz" 'BEGIN {
    us = k * 1e6 / hz / n;
    printf "  %-52s %8.1f us target <=80 us %-7s (%d ticks of %d Hz over %d moves; scheduler %.1f us)\n",
      t, us, (us <= 80) ? "met" : "MISSED", k, hz, n, ns / 1e3 / n }'
}

declare -A sums
for round in $(seq "$rounds"); do
  for idx in "${!viewers[@]}"; do
    v=${viewers[$idx]}
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "motion: the Xvfb ended ($(tail -n1 "$work/xvfb.log")); a new one"
      start_xvfb
    fi
    "${on_viewer_cpu[@]}" "$v" >"$work/viewer.out" 2>&1 &
    viewer_pid=$!
    win=""
    for _ in $(seq 200); do
      win=$(xdotool search --onlyvisible --name '^(MainForm|Vantrel.*)$' 2>/dev/null | head -1 || true)
      [ -n "$win" ] && break
      sleep 0.05
    done
    if [ -z "$win" ]; then
      echo "motion: no window from $v on $DISPLAY (Xvfb $(kill -0 "$xvfb_pid" 2>/dev/null && echo running || echo ended))"
      cat "$work/viewer.out"
      echo "Xvfb's log:"
      tail -n 20 "$work/xvfb.log"
      exit 1
    fi
    sleep 0.5
    if [ -n "$perf_dir" ] && [ "$idx" = 0 ]; then
      mkdir -p "$perf_dir"
      perf record ${VANTREL_MOTION_PERF_CG:--g} -q -o "$perf_dir/round$round.data" -p "$viewer_pid" 2>"$perf_dir/perf$round.log" &
      perf_pid=$!
      sleep 0.3
    fi
    wire=$(long_drag)
    xdotool key s
    sleep 0.2
    if [ -n "$stat_calls" ]; then
      perf stat -x, -o "$work/stat" -e context-switches,syscalls:sys_enter_poll,syscalls:sys_enter_recvmsg \
        -e syscalls:sys_enter_writev,syscalls:sys_enter_ioctl,syscalls:sys_enter_shmdt -p "$viewer_pid" &
      perf_pid=$!
      sleep 0.3
    fi
    solid=$(long_drag)
    if [ -n "$stat_calls" ]; then
      kill -INT "$perf_pid"; wait "$perf_pid" 2>/dev/null || true; perf_pid=""
      calls=$(awk -F, -v n="$drag_moves" '/^[0-9]/ {e=$3; sub(/.*sys_enter_/, "", e); printf "%s %.2f  ", e, $1 / n}' "$work/stat")
    fi
    if [ -n "$perf_pid" ]; then kill -INT "$perf_pid"; wait "$perf_pid" 2>/dev/null || true; perf_pid=""; fi
    stop_pid "$viewer_pid"
    viewer_pid=""
    echo "round $round: $v"
    per_motion "drag, wireframe (the start-up state)" "$wire"
    per_motion "drag, solid" "$solid"
    if [ -n "$stat_calls" ]; then echo "    per motion of the solid drag: $calls"; fi
    sums[$idx,w]+=" ${wire#* }"
    sums[$idx,s]+=" ${solid#* }"
  done
done
echo "Median (minimum) of $rounds rounds, scheduler time per motion in us:"
for idx in "${!viewers[@]}"; do
  med() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk -v n="$drag_moves" '{a[NR]=$1} END {
    printf "%6.1f (%6.1f)", a[int((NR+1)/2)] / 1e3 / n, a[1] / 1e3 / n}'; }
  printf '  %-44s wireframe %s  solid %s\n' "${viewers[$idx]}" "$(med "${sums[$idx,w]}")" "$(med "${sums[$idx,s]}")"
done
