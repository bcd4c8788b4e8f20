#!/usr/bin/env bash
# Runs the USB flash benchmark: an update set of 512 KiB firmware, 2 MiB
# database and 6 MiB voice prompts, flashed by our library and by dfu-util
# through one tavik-virtual-device run with the device's modelled times.
# Usage: usb_flash_benchmark.sh [BUILD-DIR] [SPEED-FACTOR]
# Speed factor 2 keeps every modelled busy time a whole number of
# milliseconds, the unit the device reports its poll timeout in.
set -euo pipefail
build=${1:-build/default}
speed=${2:-2}
runner=$build/tools/virtual_device_runner/tavik-virtual-device
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/tests/device/dfuse_flash_client" make-set "$work/set" full >/dev/null
"$runner" --speed-factor "$speed" --request-log "$work/requests.log" -- \
    "$build/tests/device/usb_flash_benchmark" "$work/requests.log" "$speed" "$work/set"
