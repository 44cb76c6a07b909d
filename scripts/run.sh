#!/usr/bin/env bash
# Sets up, builds everything optimised, renders a 440 Hz tone through each circuit model of the
# built VST3 bundle with the command-line host, then runs the benchmarks briefly.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"

build/release/tools/RenderHost build/release/render --bundle build/release/VorlexColmeridian.vst3
build/release/tests/vorlex_bench --benchmark_min_time=0.05
