#!/usr/bin/env bash
# Runs every benchmark of a build made with -DKVORA_BENCH=ON.
#   bench/run_benchmarks.sh <build dir>
set -euo pipefail
build="${1:?usage: $0 <build dir>}"
"$build/bench/pusher_bench" --benchmark_counters_tabular=true
"$build/bench/ring_grid_bench" --benchmark_counters_tabular=true
"$build/bench/spacecharge_bench"
"$build/bench/tracking_bench" --benchmark_counters_tabular=true
if [ -x "$build/bench/viewer_image_bench" ]; then "$build/bench/viewer_image_bench"; fi
if [ -x "$build/bench/beam_viewer_bench" ]; then
  "$build/bench/beam_viewer_bench" --benchmark_counters_tabular=true
fi
if [ -x "$build/bench/field_maps_bench" ]; then "$build/bench/field_maps_bench" --benchmark_counters_tabular=true; fi
# kvora_mpi's time-step loop on 1, 2, 4 and 8 processes (as root the launcher needs to be told;
# no process tied to a core, and waiting processes yield theirs).
if [ -x "$build/bench/mpi_tracking_bench" ]; then
  root=(); [ "$(id -u)" -eq 0 ] && root=(--allow-run-as-root)
  for np in 1 2 4 8; do
    mpirun "${root[@]}" --oversubscribe --bind-to none --mca mpi_yield_when_idle 1 -np "$np" "$build/bench/mpi_tracking_bench" --benchmark_counters_tabular=true
  done
fi
