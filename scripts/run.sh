#!/usr/bin/env bash
# Sets up, builds everything optimised, installs the VST3 bundle into the per-user VST3 folder
# (~/.vst3, or VORLEX_VST3_DIR), renders a 440 Hz tone through each circuit model of the installed
# bundle with the command-line host, then runs the benchmarks briefly.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh linux

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"

vst3_dir="${VORLEX_VST3_DIR:-$HOME/.vst3}"
# A fresh copy, so no file of an older build stays behind in the bundle.
rm -rf "$vst3_dir/VorlexColmeridian.vst3"
cmake --install build/release --component vst3 --prefix "$vst3_dir"
echo "Installed $vst3_dir/VorlexColmeridian.vst3"

build/release/tools/RenderHost build/release/render --bundle "$vst3_dir/VorlexColmeridian.vst3"
build/release/tests/vorlex_bench --benchmark_min_time=0.05
