#!/usr/bin/env bash
# Builds Velloran and runs one of its jobs.
#   scripts/build.sh demo   build everything, make the demo, install the plug-ins for
#                           Linux hosts (~/.vst3/VespWin.vst3 and ~/.vst/VespWin.so) with
#                           the demo instruments in the instrument folder beside each
#                           (scripts/install-plugins.sh), render the demo, with the engine
#                           and through the built VST3 plug-in, and draw the demo's player
#                           panel
#   scripts/build.sh test   build everything and run every test, including the engine's and
#                           the plug-in's tests under AddressSanitizer/UndefinedBehaviorSanitizer
#                           and the concurrency tests of both under ThreadSanitizer, then
#                           fuzzes the instrument-file reader and the player layout reader
#                           for a minute each
# The builds go into BUILD_DIR (default: build, beside this script's folder) and,
# for the sanitizer and fuzz builds, into BUILD_DIR-asan, BUILD_DIR-tsan,
# BUILD_DIR-plugin-asan, BUILD_DIR-plugin-tsan and BUILD_DIR-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
build=${BUILD_DIR:-build}
build=${build%/}

export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

# Configures quietly; when configuring fails, CMake's whole output is shown.
configure() { # dir, extra cmake args...
    local dir=$1; shift
    local output
    if ! output=$(cmake -S "$root" -B "$dir" -G Ninja "$@" 2>&1); then
        printf '%s\n' "$output" >&2
        echo "build.sh: configuring $dir failed" >&2
        return 1
    fi
}

build_main() {
    configure "$build" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" -j "$jobs"
}

case "${1:-}" in
demo)
    build_main
    cmake --build "$build" -j "$jobs" --target demo
    scripts/install-plugins.sh "$build/plugin/VespWin_artefacts/Release/VST3/VespWin.vst3" \
        "$build/plugin/VespWin_artefacts/Release/VST/VespWin.so" "$build/demo"
    # The same song through the built VST3 bundle, hosted as a host does (its
    # settings kept in a scratch HOME, so the user's are left alone).
    demo_home=$(mktemp -d)
    HOME="$demo_home" "$build/tools/velloran-render" \
        --plugin "$build/plugin/VespWin_artefacts/Release/VST3/VespWin.vst3" \
        "$build/demo/demo.zub" "$build/demo/demo.mid" "$build/demo/demo-vst3.wav"
    rm -rf "$demo_home"
    echo "Rendered $build/demo/demo.wav and, through the VST3 plug-in, $build/demo/demo-vst3.wav;"
    echo "drew the demo's player panel into $build/demo/panel.png"
    echo "(instrument and song in $build/demo)"
    ;;
test)
    build_main
    ctest --test-dir "$build" -j "$jobs" --output-on-failure

    echo "== engine tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    configure "${build}-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORAN_ENGINE_ONLY=ON -DVELLORAN_BUILD_BENCH=OFF \
        -DVELLORAN_SANITIZE=address,undefined,float-cast-overflow
    cmake --build "${build}-asan" -j "$jobs"
    ctest --test-dir "${build}-asan" -j "$jobs" -L 'engine|concurrency' --output-on-failure

    echo "== concurrency tests under ThreadSanitizer"
    configure "${build}-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORAN_ENGINE_ONLY=ON -DVELLORAN_BUILD_BENCH=OFF \
        -DVELLORAN_SANITIZE=thread
    cmake --build "${build}-tsan" -j "$jobs"
    ctest --test-dir "${build}-tsan" -j "$jobs" -L concurrency --output-on-failure

    # The plug-in's sanitizer builds compile JUCE once each; only the test
    # programs (and the deliverables the hosted tests load) are built.
    echo "== plug-in tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    configure "${build}-plugin-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORAN_BUILD_BENCH=OFF \
        -DVELLORAN_SANITIZE=address,undefined,float-cast-overflow
    cmake --build "${build}-plugin-asan" -j "$jobs" --target plugin_tests plugin_concurrency_tests plugin_identity_tests tools_tests
    ctest --test-dir "${build}-plugin-asan" -j "$jobs" -L 'plugin|tools' --output-on-failure

    echo "== plug-in concurrency tests under ThreadSanitizer"
    configure "${build}-plugin-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORAN_BUILD_BENCH=OFF \
        -DVELLORAN_SANITIZE=thread
    cmake --build "${build}-plugin-tsan" -j "$jobs" --target plugin_concurrency_tests
    ctest --test-dir "${build}-plugin-tsan" -j "$jobs" -L plugin_concurrency --output-on-failure

    echo "== the instrument-file reader and the player layout reader under libFuzzer, a minute each"
    CC=clang CXX=clang++ configure "${build}-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORAN_ENGINE_ONLY=OFF -DVELLORAN_FUZZ=ON
    cmake --build "${build}-fuzz" -j "$jobs"
    rm -rf "${build}-fuzz/corpus" && "${build}-fuzz/fuzz/zub_seed_corpus" "${build}-fuzz/corpus"
    "${build}-fuzz/fuzz/InstrumentFileFuzzer" -max_total_time=60 -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="${build}-fuzz/" "${build}-fuzz/corpus"
    rm -rf "${build}-fuzz/layout-corpus" && "${build}-fuzz/fuzz/layout_seed_corpus" "${build}-fuzz/layout-corpus"
    "${build}-fuzz/fuzz/LayoutFuzzer" -max_total_time=60 -rss_limit_mb=2048 -timeout=10 -dict=fuzz/layout.dict \
        -artifact_prefix="${build}-fuzz/" "${build}-fuzz/layout-corpus"
    ;;
*)
    echo "usage: scripts/build.sh demo|test" >&2
    exit 2
    ;;
esac
