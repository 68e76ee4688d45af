#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: once with warnings
# as errors, then the threaded code under ThreadSanitizer, then the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset ci
cmake --build --preset ci
ctest --preset ci

# ThreadSanitizer over the code that crosses threads and processes: the wire
# contract, the privileged helper and the display-colour service.
cmake --preset tsan
tsan_tests=(ipc_tests helper_tests xpc_tests helper_integration_tests)
cmake --build --preset tsan --target "${tsan_tests[@]}"
for t in "${tsan_tests[@]}"; do
    exe=$(find build/tsan/tests -name "$t" -type f -executable | head -n 1)
    echo "ThreadSanitizer: $t"
    QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$exe"
done

cmake --preset sanitize
cmake --build --preset sanitize
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset sanitize
