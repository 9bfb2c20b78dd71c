#!/usr/bin/env bash
# The project's entry points. Each sets up the machine (installing missing
# Debian packages) and builds before it does its job.
#   ./do demo    start the stand-in node and run the client against it
#   ./do test    every test: the normal build (its end-to-end tests also on
#                one processor), a build without helper threads on the
#                portable paths, the address and thread sanitizer builds,
#                short fuzz runs, the Debian packages (./do package)
#   ./do build   set up and build build/tovrenna-cli only
#   ./do bench   the performance comparison (see README); BENCH_CPUS=0,1
#                ./do bench holds all of it to two processors
#   ./do package the Debian source and binary packages, built from a clean
#                copy of the tree into build-package/ and checked (README)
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
    # The end-to-end and loopback tests again on one processor, as a machine
    # with one has it: no helper thread gets a processor of its own.
    first_cpu=$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
    (cd build && taskset -c "$first_cpu" ctest --output-on-failure -j 1 -L '^(e2e_tests|loopback_tests)$' --timeout 300)
    # The same suite with every helper thread switched off and the portable
    # paths forced on Linux (self-pipe and poll for the dashboard, getentropy
    # for keys).
    configure_and_build build-portable -DTOVRENNA_THREADS=OFF -DTOVRENNA_FORCE_POSIX=ON -DTOVRENNA_BENCH=OFF \
      -DTOVRENNA_WERROR=ON
    (cd build-portable && ctest --output-on-failure -j "$jobs" --timeout 300)
    # The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, built by clang.
    configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DTOVRENNA_SANITIZE=ON -DTOVRENNA_BENCH=OFF \
      -DTOVRENNA_WERROR=ON -DCMAKE_CXX_COMPILER=clang++-14
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --output-on-failure -j "$jobs" --timeout 600)
    # The tests that start helper threads, and the code they reach, under
    # ThreadSanitizer: the hand-over of the parser and the buffers between
    # threads is invisible to the byte-for-byte comparisons. The tests left
    # out run no thread and are the slowest under it. ASLR is off because
    # this sanitizer's fixed memory layout fails under the larger address
    # randomisation of recent kernels.
    configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRENNA_TSAN=ON -DTOVRENNA_HARDEN=OFF \
      -DTOVRENNA_STATIC_LIBSTDCXX=OFF -DTOVRENNA_BENCH=OFF -DTOVRENNA_WERROR=ON -DCMAKE_CXX_COMPILER=clang++-14
    (cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 setarch "$(uname -m)" -R \
      ctest --output-on-failure -j "$jobs" --timeout 600 -L '^(json_tests|rpc_tests|http_tests|loopback_tests|e2e_tests)$' \
      -E '^(TailReader\.SameAsOneParser.*|JsonStreamReader\.(JsonTestSuiteCutAnywhere|SameOutcomeWhereverTheTextIsCut))$')
    if [ -f fuzz/CMakeLists.txt ]; then
      configure_and_build build-fuzz -DTOVRENNA_FUZZ=ON -DTOVRENNA_TESTS=OFF -DTOVRENNA_BENCH=OFF \
        -DCMAKE_CXX_COMPILER=clang++-14
      bash fuzz/run.sh build-fuzz "${FUZZ_SECONDS:-20}"
    fi
    bash scripts/package.sh
    echo "all tests passed"
    ;;
  bench)
    build
    exec bash bench/run.sh build
    ;;
  package)
    bash scripts/setup.sh
    exec bash scripts/package.sh
    ;;
  *)
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
