#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR, moves the installed prefix elsewhere, and checks
# what was installed: errlog finds its drivers (and fails to start the engine without them),
# errlogview starts, the desktop entry, AppStream metadata and icons are valid, the manual
# pages render without warnings, and bash-completion finds and uses the completion.
#   install_test.sh CMAKE BUILD_DIR GUI(ON|OFF) APP_ID
set -euo pipefail
cmake=$1
build=$2
gui=$3
app_id=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

DESTDIR="$work/dest" "$cmake" --install "$build" --prefix /opt/errlog >/dev/null
# A relocated prefix must work as well as the one configured.
mv "$work/dest/opt/errlog" "$work/moved"
root=$work/moved

# The installed errlog finds its drivers in its private library folder.
export XDG_DATA_HOME="$work/data" WINEPREFIX="$work/no-wine" XDG_RUNTIME_DIR="$work/run" \
    LC_ALL=C.UTF-8
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
[[ -x $root/bin/errlog && -f $root/lib/errlog/liberrlog_drivers.so ]] || fail "layout: $(cd "$root" && find . -type f)"
[[ ! -e $root/bin/liberrlog_drivers.so ]] || fail "driver library beside the programs"
"$root/bin/errlog" --version | grep -qx "errlog [0-9.]*" || fail "errlog --version"
"$root/bin/errlog" sample --default --rows 5 >/dev/null
"$root/bin/errlog" info 'c:\BrindleError' | grep -q "PARADOX" || fail "errlog info"

# Without its drivers the engine does not start: the real failure, naming the file looked for.
mv "$root/lib/errlog/liberrlog_drivers.so" "$work/"
set +e
message=$("$root/bin/errlog" info 'c:\BrindleError' 2>&1)
status=$?
set -e
mv "$work/liberrlog_drivers.so" "$root/lib/errlog/"
[[ $status -eq 1 ]] || fail "errlog without drivers exited with $status: $message"
grep -qF "Cannot find the table engine's driver library." <<<"$message" || fail "$message"
grep -qF "$root/lib/errlog/liberrlog_drivers.so" <<<"$message" || fail "$message"

# Manual pages: man's own warnings (groff's included) must stay silent.
pages=("$root/share/man/man1/errlog.1.gz")
[[ $gui == ON ]] && pages+=("$root/share/man/man1/errlogview.1.gz")
for page in "${pages[@]}"; do
    text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err")
    [[ ! -s $work/man.err ]] || fail "$page: $(cat "$work/man.err")"
    grep -q "^NAME" <<<"$text" || fail "$page renders no NAME"
done
# errlog(1) carries each command's help.
for command in info dump sample append set delete check rebuild copy; do
    MANWIDTH=200 man -l "$root/share/man/man1/errlog.1.gz" 2>/dev/null |
        grep -qF "usage: errlog $command " || fail "errlog(1) lacks $command"
done

# bash-completion finds the completion in the prefix's data folder and completes with it.
complete_in() {  # FOLDER WORD... : the completions of the last word, one a line, sorted
    XDG_DATA_DIRS="$root/share" bash --norc -c '
        source /usr/share/bash-completion/bash_completion
        __load_completion errlog || { echo "bash-completion did not find it"; exit 1; }
        cd "$1" && shift
        COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
        _errlog errlog "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$@" | sort
}
drive=$work/data/errlog/drives/c
while IFS='|' read -r words expected; do
    read -ra line <<<"$words"
    [[ $words == *" " ]] && line+=("")  # completing a new, empty word
    got=$(complete_in "$drive" "${line[@]}" | paste -sd " " -)
    [[ $got == "$expected" ]] || fail "completing '$words' gave '$got', not '$expected'"
done <<'CASES'
errlog d|delete dump
errlog --v|--version
errlog dump --format |csv json
errlog check --format |json text
errlog rebuild --in|--in-place
errlog rebuild BrindleError.DB |BrindleError.DB
errlog info --driver P|PARADOX
errlog info |BrindleError.DB
errlog set BrindleError.DB |
errlog sample --default |
CASES
# The options it offers are those each command's help names.
for command in info dump sample append set delete check rebuild copy; do
    offered=$(complete_in "$work" errlog "$command" -- | paste -sd " " -)
    helped=$("$root/bin/errlog" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
    [[ $offered == "$(printf '%s\n' $helped --help | sort -u | paste -sd " " -)" ]] ||
        fail "$command: completion offers $offered, help names" $helped
done

[[ $gui == ON ]] || exit 0

desktop-file-validate "$root/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$root/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
    fail "$(appstreamcli validate --no-net "$root/share/metainfo/$app_id.metainfo.xml")"
for size in 16 22 24 32 48 64 128 256; do
    icon=$root/share/icons/hicolor/${size}x${size}/apps/errlogview.png
    [[ $(identify -format %wx%h "$icon") == "${size}x${size}" ]] || fail "$icon"
done
grep -q "<svg" "$root/share/icons/hicolor/scalable/apps/errlogview.svg" || fail "no scalable icon"
# The 32-pixel icon is the window's icon itself.
[[ $(compare -metric AE "$root/share/icons/hicolor/32x32/apps/errlogview.png" \
    "$(dirname "$0")/../../src/app/errlogview.ico[0]" null: 2>&1) == 0 ]] || fail "32x32 icon differs"

# The installed viewer starts and keeps running on the sample log.
QT_QPA_PLATFORM=offscreen "$root/bin/errlogview" &
viewer=$!
sleep 2
kill -0 "$viewer" 2>/dev/null || fail "errlogview did not keep running"
kill "$viewer"
wait "$viewer" || true
echo "installed layout: all checks passed"
