#!/usr/bin/env bash
# Set-up and build entry of the project.
#   ./kvora.sh example   install what is missing, build (Release), run the example run
#   ./kvora.sh test      install what is missing, build with sanitizers, run every test
#   ./kvora.sh bench     install what is missing, build the benchmarks and run them
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
jobs="${KVORA_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# Compilers and test libraries; FFTW for the 3D space-charge transforms; Open MPI for kvora_mpi;
# giza (the PGPLOT API) for the viewers; Xvfb, xdotool, ghostscript and the X11 client headers
# (window pixel checks) for the viewer tests.
packages=(build-essential cmake ninja-build g++ libgtest-dev libbenchmark-dev libfftw3-dev
          libopenmpi-dev openmpi-bin giza-dev xvfb xauth xdotool ghostscript libx11-dev)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing Debian packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q </dev/null
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

configure() {  # configure <build dir> <cmake args...>
  local dir="$1"; shift
  local launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
}

case "${1:-}" in
  example)
    install_packages
    configure build/release -DCMAKE_BUILD_TYPE=Release -DKVORA_TESTS=OFF
    cmake --build build/release -j "$jobs"
    exec examples/run_example.sh "$here/build/release/programs"
    ;;
  test)
    install_packages
    configure build/test -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1" -DKVORA_SANITIZE=ON -DKVORA_TESTS=ON
    cmake --build build/test -j "$jobs"
    cd build/test
    exec ctest --output-on-failure -j "$jobs" --timeout 600 </dev/null
    ;;
  bench)
    install_packages
    configure build/bench -DCMAKE_BUILD_TYPE=Release -DKVORA_TESTS=OFF -DKVORA_BENCH=ON
    cmake --build build/bench -j "$jobs"
    exec bench/run_benchmarks.sh "$here/build/bench"
    ;;
  *)
    echo "usage: $0 example|test|bench" >&2
    exit 2
    ;;
esac
