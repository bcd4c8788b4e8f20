#!/usr/bin/env bash
# Runs the smart update benchmark: the sample update set (512 KiB firmware,
# 2 MiB database, 6 MiB voice prompts) flashed plain and smart, side by side,
# through tavik-virtual-device at the device's modelled times, in five
# situations: into an erased device; the same set again; the database changed
# in one sector of eight; every byte different; into an erased device that
# refuses to read its memory, as under read protection. Each measurement runs
# in a runner of its own, started from the memory its situation needs; plain
# and smart take turns, so that a busy machine slows both alike.
# Usage: smart_update_benchmark.sh [BUILD-DIR] [SPEED-FACTOR]
# Speed factor 2 keeps every modelled busy time a whole number of
# milliseconds, the unit the device reports its poll timeout in.
set -euo pipefail
build=${1:-build/default}
speed=${2:-2}
runner=$build/tools/virtual_device_runner/tavik-virtual-device
benchmark=$build/tests/device/smart_update_benchmark
client=$build/tests/device/dfuse_flash_client
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$benchmark" make-sets "$work"
set_of() {
    echo "$work/$1/ZORVELANT_K7_DB_0412.dfu 1"
    [ "$1" = changed-db ] || echo "$work/$1/ZORVELANT_K7_VOICE_0301.dfu 1 $work/$1/ZORVELANT_K7_FW_0207.dfu 0"
}
# A device that holds the set already.
"$runner" --speed-factor 0 --memory "$work/holding.mem" -- \
    "$client" flash $(set_of same) >/dev/null

for situation in erased again changed-db different refused; do
    faults=()
    case $situation in
    erased) files=same memory= ;;
    again) files=same memory=holding ;;
    refused) files=same memory= faults=(--refuse-uploads-after 0) ;;
    *) files=$situation memory=holding ;;
    esac
    for mode in plain smart; do
        memory_option=()
        if [ -n "$memory" ]; then
            cp "$work/$memory.mem" "$work/run.mem"
            memory_option=(--memory "$work/run.mem")
        fi
        echo "$situation: $mode" >&2
        "$runner" --speed-factor "$speed" "${memory_option[@]}" "${faults[@]}" \
            --request-log "$work/requests.log" \
            -- "$benchmark" measure "$situation" "$mode" "$work/requests.log" $(set_of $files) \
            >>"$work/results.txt"
    done
done
echo
echo "speed factor $speed"
"$benchmark" report "$work/results.txt"
