#!/usr/bin/env bash
# The built program's command line as a person meets it: --help and
# --version print and exit 0, and a bad argument gets one line on standard
# error and exit status 2, with the program's name escaped however it was
# started. All of it without a display: were the program to open a window
# first, it would fail for want of an X server instead. The help is in the
# session's language, Russian or English, as Qt reads the session's
# variables; the rest runs under an English session.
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

# The session's language: English unless a case says otherwise.
language_variables=(-u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG)
session=(LANG=C.UTF-8)

# Runs the program without a display; sets status, out and err.
run() {
    set +e
    env -u DISPLAY -u WAYLAND_DISPLAY "${language_variables[@]}" "${session[@]}" \
        QT_QPA_PLATFORM=xcb "$program" "$@" >out 2>err
    status=$?
    set -e
    out=$(cat out)
    err=$(cat err)
}

run --help
[[ $status == 0 ]] || fail "--help: status $status: $err"
[[ $out == "Usage: tavik-smart-update [OPTION] [FOLDER | FILE]"* ]] || fail "--help: $out"
grep -q -- '--version' out || fail "--help does not list --version"
english_options=$(grep -o '^  --[a-z-]*' out)

# LANGUAGE is a list, the first language with a translation taken; without
# it, LC_ALL, LC_MESSAGES and LANG in that order. Only Russian is translated.
while IFS=';' read -r variables first_line; do
    read -r -a session <<<"$variables"
    run --help
    [[ $status == 0 ]] || fail "--help under $variables: status $status: $err"
    [[ $(head -n 1 out) == "$first_line" ]] || fail "--help under $variables: $(head -n 1 out)"
    [[ $(grep -o '^  --[a-z-]*' out) == "$english_options" ]] ||
        fail "--help under $variables lists other options: $out"
done <<'SESSIONS'
LANG=ru_RU.UTF-8;Использование: tavik-smart-update [ПАРАМЕТР] [ПАПКА | ФАЙЛ]...
LANGUAGE=ru LANG=C.UTF-8;Использование: tavik-smart-update [ПАРАМЕТР] [ПАПКА | ФАЙЛ]...
LANGUAGE=de:ru LANG=de_DE.UTF-8;Использование: tavik-smart-update [ПАРАМЕТР] [ПАПКА | ФАЙЛ]...
LANGUAGE=en:ru LANG=ru_RU.UTF-8;Usage: tavik-smart-update [OPTION] [FOLDER | FILE]...
LC_ALL=ru_RU.UTF-8 LANG=de_DE.UTF-8;Использование: tavik-smart-update [ПАРАМЕТР] [ПАПКА | ФАЙЛ]...
LC_ALL=de_DE.UTF-8 LANG=ru_RU.UTF-8;Usage: tavik-smart-update [OPTION] [FOLDER | FILE]...
LC_MESSAGES=ru_RU.UTF-8 LANG=C.UTF-8;Использование: tavik-smart-update [ПАРАМЕТР] [ПАПКА | ФАЙЛ]...
LANG=de_DE.UTF-8;Usage: tavik-smart-update [OPTION] [FOLDER | FILE]...
LANG=C.UTF-8;Usage: tavik-smart-update [OPTION] [FOLDER | FILE]...
SESSIONS
session=(LANG=C.UTF-8)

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
'file.dfu': too many arguments, give one FOLDER or FILE with --cli|--cli folder file.dfu
'--plainly': unknown option (--help lists the options)|--plainly folder
'-platform': needs a value|folder -platform
CASES
# Started through a link whose name holds a newline, a terminal command and
# a C1 control, the program names itself escaped, on one line.
link=$scratch/$'tavik\n\e]0;owned\a\xc2\x9b2J'
ln -s "$program" "$link"
program=$link
run --plainly
[[ $status == 2 && $(wc -l <err) == 1 ]] || fail "through a hostile link: status $status: $err"
[[ $err == "tavik\\n\\x1b]0;owned\\x07\\u009b2J: '--plainly': unknown option"* ]] ||
    fail "through a hostile link: $err"
echo "command line: all cases passed"
