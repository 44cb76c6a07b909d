#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages, only those that are missing.
set -euo pipefail

# clang and libclang-rt-dev bring libFuzzer and clang's sanitizer runtimes for the fuzz target; the X11
# client libraries the editor's Linux back-end, XTest and Xvfb its tests.
packages=(g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev juce-modules-source-data
          clang libclang-rt-dev libxcb1-dev libx11-dev libxtst-dev xvfb)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
