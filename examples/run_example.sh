#!/usr/bin/env bash
# Runs the example beam line, a 1 nC photo-injector with space charge, in a scratch folder,
# reports the time per time step and says where the outputs are.
set -uo pipefail
bin="$1"
src="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/kvora-example.XXXXXX")"
cp -r "$src"/photoinjector/photoinjector.in "$src"/photoinjector/photoinjector.ini "$work"/
cp "$src"/gun_1p6cell.dat "$src"/gun_solenoid.dat "$work"/
cd "$work"
start=$(date +%s.%N)
"$bin/kvora" photoinjector </dev/null | tee photoinjector.out
status=${PIPESTATUS[0]}
end=$(date +%s.%N)
steps=$(awk '/total number of iteration steps:/ {print $NF}' photoinjector.out | tail -1)
echo
if [ -n "$steps" ] && [ "$steps" -gt 0 ]; then
  awk -v s="$start" -v e="$end" -v n="$steps" \
    'BEGIN { printf "Example run: %.2f s for %d time steps, %.3f ms per step (1000 particles, space charge on)\n", e - s, n, 1000 * (e - s) / n }'
fi
echo "Example run in $work (exit status $status); its outputs:"
ls -1 "$work"
exit $status
