#!/usr/bin/env bash
# Sets up, builds everything optimised and runs the filter benchmark once.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
build/release/tests/vorlex_bench --benchmark_min_time=0.2
