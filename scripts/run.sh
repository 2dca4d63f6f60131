#!/usr/bin/env bash
# Installs what is missing, builds errlog, writes a sample log at the default location
# when none is there, and starts the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build -j"${JOBS:-2}"
build/bin/errlog sample --default
exec build/bin/errlogview
