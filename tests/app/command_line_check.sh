#!/usr/bin/env bash
# The built program's command line as a person meets it: --help and
# --version print and exit 0, and a bad argument gets one line on standard
# error and exit status 2. All of it without a display: were the program to
# open a window first, it would fail for want of an X server instead.
# Usage: command_line_check.sh PROGRAM VERSION
set -euo pipefail
program=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs the program without a display; sets status, out and err.
run() {
    set +e
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" "$@" >out 2>err
    status=$?
    set -e
    out=$(cat out)
    err=$(cat err)
}

run --help
[[ $status == 0 ]] || fail "--help: status $status: $err"
[[ $out == "Usage: tavik-smart-update [OPTION] [FOLDER | FILE]"* ]] || fail "--help: $out"
grep -q -- '--version' out || fail "--help does not list --version"

run --version
[[ $status == 0 && $out == "tavik-smart-update (Tavik Smart Update) $version" ]] ||
    fail "--version: status $status: $out"

# Qt's own options stay Qt's.
run -platform offscreen --version
[[ $status == 0 ]] || fail "-platform offscreen --version: status $status: $err"

mkdir folder
touch file.dfu
while IFS='|' read -r expected arguments; do
    # shellcheck disable=SC2086
    run $arguments
    [[ $status == 2 ]] || fail "$arguments: status $status, not 2"
    [[ -z $out ]] || fail "$arguments: printed on standard output: $out"
    [[ $(wc -l <err) == 1 ]] || fail "$arguments: not one line on standard error: $err"
    [[ $err == "tavik-smart-update: $expected" ]] || fail "$arguments: $err"
done <<'CASES'
'missing': no such file or folder|missing
'/dev/null': neither a folder nor a regular file|/dev/null
'file.dfu': too many arguments, give one FOLDER or FILE|folder file.dfu
'--plainly': unknown option (--help lists the options)|--plainly folder
'-platform': needs a value|folder -platform
CASES
echo "command line: all cases passed"
