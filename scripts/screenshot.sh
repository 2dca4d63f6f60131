#!/usr/bin/env bash
# Takes docs/screenshot.png: the viewer on a sample log, under a virtual X server at 96 pixels
# per inch. The sample log and the viewer's drive C: live in a temporary folder, so nothing of
# the user's is read or written.
#   scripts/screenshot.sh [BUILD_DIR]     (default: build; needs errlog and errlogview)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/screenshot.png

work=$(mktemp -d)
xvfb_pid=
viewer_pid=
cleanup() {
    [[ -n $viewer_pid ]] && kill "$viewer_pid" 2>/dev/null
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

export XDG_DATA_HOME="$work/data" WINEPREFIX="$work/no-wine" XDG_RUNTIME_DIR="$work/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
"$build/bin/errlog" sample --default --rows 200 --seed 7 >/dev/null

# Xvfb picks a free display and writes its number to the pipe.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r -t 20 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb LANG=C.UTF-8

"$build/bin/errlogview" &
viewer_pid=$!
window=
for _ in $(seq 100); do
    window=$(xwininfo -root -tree 2>/dev/null | awk '/"Pregled napak/ { print $1; exit }')
    [[ -n $window ]] && break
    sleep 0.1
done
[[ -n $window ]] || { echo "the viewer's window did not appear" >&2; exit 1; }
sleep 1  # first paint

mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
echo "$out"
