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

# A short run of the property-list fuzzer over its checked-in corpus (clang
# only; see fuzz/README.md). New inputs go to a scratch folder.
if command -v clang++ >/dev/null 2>&1; then
    CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZV_BUILD_FUZZERS=ON -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=OFF \
        -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
        -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
    cmake --build build/fuzz --target fuzz_property_list
    scratch=$(mktemp -d)
    build/fuzz/fuzz/fuzz_property_list -max_total_time=30 -dict=fuzz/property_list.dict "$scratch" \
        fuzz/corpus/property_list
    rm -rf "$scratch"
fi
