#!/usr/bin/env bash
# Runs the bench benchmark of the program itself: `tavik-smart-update --cli
# --all-devices` writes the sample update set (512 KiB firmware, 2 MiB
# database, 6 MiB voice prompts) through tavik-virtual-device at the device's
# modelled times, smart update and reading back included: into one device,
# into several at once, and into as many while the third fails every erase;
# then plain (--plain: no reading), into one device and into several.
# Every device starts out holding other contents in every byte, as after an
# older update, so that every sector is erased and written.
# Each row runs in a runner of its own; every device's memory dump is then
# checked against the set (the failing one must be left unwritten), and the
# program's exit status against the row's (0, 0, 1). Prints each row's time
# and its ratio to one device's.
# Usage: command_line_bench_benchmark.sh [BUILD-DIR] [SPEED-FACTOR] [DEVICES]
set -euo pipefail
build=${1:-build/default}
speed=${2:-2}
devices=${3:-4}
failing=3
runner=$build/tools/virtual_device_runner/tavik-virtual-device
program=$build/app/tavik-smart-update
client=$build/tests/device/dfuse_flash_client
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$client" make-set "$work/set" full >/dev/null
rm -f "$work"/set/*.bin
mkdir -p "$work/runtime" "$work/state"
chmod 700 "$work/runtime"

# row NAME DEVICES EXPECTED-STATUS PROGRAM-MODE [RUNNER-OPTIONS...]; prints NAME SECONDS LOAD
row() {
    local name=$1 count=$2 expected=$3 mode=$4
    shift 4
    local folder=$work/$name
    mkdir "$folder"
    echo "$name: $count device(s) $*" >&2
    head -c $((17 * 1024 * 1024)) /dev/zero >"$folder/memory"
    for device in $(seq 2 "$count"); do cp "$folder/memory" "$folder/memory.$device"; done
    local start end status=0
    start=$(date +%s.%N)
    env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" \
        "$runner" --speed-factor "$speed" --devices "$count" --memory "$folder/memory" \
        --save-raw "$folder/raw" "$@" -- \
        "$program" --cli --all-devices --json $mode "$work/set" >"$folder/out.json" 2>"$folder/err.txt" ||
        status=$?
    end=$(date +%s.%N)
    [ "$status" = "$expected" ] || {
        echo "$name: exit status $status, not $expected: $(cat "$folder/err.txt")" >&2
        exit 1
    }
    for device in $(seq 1 "$count"); do
        local raw=$folder/raw
        [ "$device" = 1 ] || raw=$raw.$device
        if [ "$name" = failing ] && [ "$device" = "$failing" ]; then
            [ "$(tr -d '\000' <"$raw/alt1.bin" | wc -c)" = 0 ] ||
                { echo "$name: the failing device was written" >&2; exit 1; }
        else
            "$client" verify "$raw" "$work"/set/*.dfu >/dev/null ||
                { echo "$name: device $device does not hold the set" >&2; exit 1; }
        fi
    done
    echo "$name $(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') $(cut -d' ' -f1 /proc/loadavg)"
}

one=$(row one 1 0 "")
many=$(row many "$devices" 0 "")
failed=$(row failing "$devices" 1 "" --device "$failing" --fail-erase any=errERASE)
plain_one=$(row plain-one 1 0 --plain)
plain_many=$(row plain-many "$devices" 0 --plain)
echo
echo "speed factor $speed; every device's memory checked against the set"
printf '%-48s %9s %9s %6s\n' "row" "seconds" "x one" "load"
seconds_of() { echo "$1" | cut -d' ' -f2; }
for line in "$one" "$many" "$failed" "$plain_one" "$plain_many"; do
    read -r name seconds load <<<"$line"
    base=$(seconds_of "$one")
    case $name in
    one) words="1 device" ;;
    many) words="$devices devices at once" ;;
    failing) words="$devices at once, device $failing failing every erase" ;;
    plain-one) words="--plain, 1 device" base=$(seconds_of "$plain_one") ;;
    plain-many) words="--plain, $devices devices at once" base=$(seconds_of "$plain_one") ;;
    esac
    printf '%-48s %9.1f %9.2f %6s\n' "$words" "$seconds" \
        "$(awk -v a="$seconds" -v b="$base" 'BEGIN { print a / b }')" "$load"
done
goal() {
    awk -v many="$(seconds_of "$2")" -v one="$(seconds_of "$3")" -v devices="$devices" -v what="$1" 'BEGIN {
        ratio = many / one
        printf "goal, %s: %d devices at most 1.15 x one -> %.2f, %s\n", what, devices, ratio,
            ratio <= 1.15 ? "met" : "not met"
    }'
}
goal "smart update" "$many" "$one"
goal "plain update" "$plain_many" "$plain_one"
