#!/usr/bin/env bash
# The project's entry points. Each sets up the machine (installing missing
# Debian packages) and builds before it does its job.
#   ./do demo    start the stand-in node and run the client against it
#   ./do test    every test: the normal build, the portable-path build, the
#                sanitizer build, short fuzz runs
#   ./do build   set up and build build/tovrenna-cli only
#   ./do bench   the performance comparison (see README)
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc 2>/dev/null || echo 2)

configure_and_build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build() {
  bash scripts/setup.sh
  configure_and_build build -DTOVRENNA_WERROR=ON
}

case "${1:-}" in
  build)
    build
    ;;
  demo)
    build
    exec bash scripts/demo.sh build
    ;;
  test)
    build
    (cd build && ctest --output-on-failure -j "$jobs" --timeout 300)
    # The portable paths forced on Linux (self-pipe and poll for the dashboard,
    # getentropy for keys): only what they touch is built and run again.
    cmake -S . -B build-posix -G Ninja -DTOVRENNA_FORCE_POSIX=ON -DTOVRENNA_BENCH=OFF -DTOVRENNA_WERROR=ON >/dev/null
    cmake --build build-posix -j "$jobs" --target status_tests keys_tests e2e_tests tovrenna-cli tovrenna-devnode
    (cd build-posix && ctest --output-on-failure -j "$jobs" --timeout 300 \
      -R '^(StatusLine|SignalQueueTest|PeriodicTimer|ControlEchoOff|HumanInt|HumanHashrate|ProgressBar|StatusCommand|GenerateKeyPairTest|FillFromGetentropy)\.')
    # The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, built by clang.
    configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DTOVRENNA_SANITIZE=ON -DTOVRENNA_BENCH=OFF \
      -DTOVRENNA_WERROR=ON -DCMAKE_CXX_COMPILER=clang++-14
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --output-on-failure -j "$jobs" --timeout 600)
    if [ -f fuzz/CMakeLists.txt ]; then
      configure_and_build build-fuzz -DTOVRENNA_FUZZ=ON -DTOVRENNA_TESTS=OFF -DTOVRENNA_BENCH=OFF \
        -DCMAKE_CXX_COMPILER=clang++-14
      bash fuzz/run.sh build-fuzz "${FUZZ_SECONDS:-20}"
    fi
    echo "all tests passed"
    ;;
  bench)
    build
    exec bash bench/run.sh build
    ;;
  *)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
