#!/usr/bin/env bash
# Runs a command on a starved machine: pinned to a few cores (LOADED_CORES, default 0,1) beside busy loops
# pinned to the same cores (LOADED_LOOPS, default 4). A test that leans on the machine's speed fails here
# where it would pass on a quiet machine with cores to spare.
#   tools/loaded.sh node --test ui/tests/browser/plugin_editor.test.mjs
set -u
cores=${LOADED_CORES:-0,1}
loops=${LOADED_LOOPS:-4}
[ $# -gt 0 ] || { echo "usage: tools/loaded.sh COMMAND [ARGS...]" >&2; exit 2; }

pids=()
stop_loops() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait "${pids[@]}" 2>/dev/null
  pids=()
}
trap stop_loops EXIT
trap 'stop_loops; exit 130' INT
trap 'stop_loops; exit 143' TERM HUP

# Each loop also ends once this script is gone, so a loop outlives nothing, not even a kill -9 of the script.
for ((i = 0; i < loops; i++)); do
  taskset -c "$cores" sh -c 'while kill -0 "$1" 2>/dev/null; do n=0; while [ $n -lt 20000 ]; do n=$((n + 1)); done; done' \
    loop $$ &
  pids+=($!)
done

echo "loaded: $* on cores $cores beside $loops busy loops" >&2
taskset -c "$cores" "$@"
