#!/usr/bin/env bash
# Installs what building, running, testing and benchmarking errlog needs on Debian 12.
set -euo pipefail
packages=(
    build-essential cmake ninja-build clang libclang-rt-14-dev
    libgtest-dev qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
    pxlib-dev xvfb xauth fonts-dejavu-core fonts-dejavu-extra x11-utils imagemagick
    help2man txt2man man-db bash-completion desktop-file-utils appstream lintian file
    libpq-dev libsqlite3-dev postgresql sqlite3 pgdbf
    python3 python3-dbf python3-dbfread
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
