#!/usr/bin/env bash
# Runs the bench benchmark: the sample update set (512 KiB firmware, 2 MiB
# database, 6 MiB voice prompts) flashed through tavik-virtual-device at the
# device's modelled times by one process, one thread per device: into one
# device; into several at once; into as many while the third fails every
# erase; into as many again, each device through a libusb context of its
# own. Each row runs in a runner of its own, whose memory dumps are then
# compared byte for byte with what each device should hold.
# Usage: bench_flash_benchmark.sh [BUILD-DIR] [SPEED-FACTOR] [DEVICES]
# Speed factor 2 keeps every modelled busy time a whole number of
# milliseconds, the unit the device reports its poll timeout in. DEVICES is
# 3 to 8 (default 4).
set -euo pipefail
build=${1:-build/default}
speed=${2:-2}
devices=${3:-4}
failing=3
runner=$build/tools/virtual_device_runner/tavik-virtual-device
benchmark=$build/tests/device/bench_flash_benchmark
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/tests/device/dfuse_flash_client" make-set "$work/set" full >/dev/null
set=("$work/set/ZORVELANT_K7_DB_0412.dfu" 1 "$work/set/ZORVELANT_K7_VOICE_0301.dfu" 1
    "$work/set/ZORVELANT_K7_FW_0207.dfu" 0)

# row NAME DEVICES one-context|context-per-device [RUNNER-OPTIONS...]
row() {
    local folder=$work/$1 count=$2 contexts=$3
    shift 3
    mkdir "$folder"
    echo "${folder##*/}: $count device(s), $contexts $*" >&2
    "$runner" --speed-factor "$speed" --devices "$count" --save-raw "$folder/raw" "$@" -- \
        "$benchmark" measure "$count" "$contexts" "$folder/results.txt" "${set[@]}"
    cut -d' ' -f1 /proc/loadavg >"$folder/load.txt"
}
row one 1 one-context
row many "$devices" one-context
row failing "$devices" one-context --device "$failing" --fail-erase any=errERASE
row per-device "$devices" context-per-device
echo
"$benchmark" report "$speed" "$failing" "$work/one" "$work/many" "$work/failing" "$work/per-device"
