#!/usr/bin/env bash
# Runs every benchmark program of a benchmark build: run_benchmarks.sh <build dir>.
set -euo pipefail
build="${1:?usage: run_benchmarks.sh <build dir>}"
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
