#!/usr/bin/env bash
# Runs the example beam line in a scratch folder and says where the outputs are.
set -uo pipefail
bin="$1"
src="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/kvora-example.XXXXXX")"
cp -r "$src"/drift/. "$work"/
cd "$work"
"$bin/kvora" drift </dev/null
status=$?
echo
echo "Example run in $work (exit status $status); its outputs:"
ls -1 "$work"
exit $status
