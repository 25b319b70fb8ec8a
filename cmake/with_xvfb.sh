#!/bin/sh
# Runs a command with a virtual X server of its own: starts Xvfb on a free display
# (Xvfb picks it and reports it through -displayfd, so parallel tests never share or
# race for a display), runs the command with DISPLAY set and stops the server again.
# The exit status is the command's.  Listing the tests of a test program needs no
# display and runs directly.
#   cmake/with_xvfb.sh <program> [arguments...]
case " $* " in
  *" --gtest_list_tests "*) exec "$@" ;;
esac
dir=$(mktemp -d "${TMPDIR:-/tmp}/kvora_xvfb.XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' INT TERM
tries=0
until grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ] || ! kill -0 "$server" 2>/dev/null; then
    echo "with_xvfb.sh: the virtual X server did not start" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  sleep 0.05
done
DISPLAY=":$(head -n 1 "$dir/display")"
export DISPLAY
"$@"
status=$?
exit "$status"
