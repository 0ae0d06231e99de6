#!/usr/bin/env bash
# Installs everything the tests need, builds Quarlen with its tests and
# benchmarks, and runs the whole test suite.
#   ./test.sh             normal build in build/
#   ./test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   ./test.sh --tsan      ThreadSanitizer build in build-tsan/, the threaded engine's tests only
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
dir=build; flags=(-DQN_BUILD_TESTS=ON); only=()   # ON again after ./run.sh turned it off in build/
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan; flags+=(-DQN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
elif [ "${1:-}" = "--tsan" ]; then
  dir=build-tsan; flags+=(-DQN_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQN_VIEWERS=OFF); only=(-L threads)
fi
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" "${only[@]}" </dev/null
