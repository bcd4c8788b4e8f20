#!/usr/bin/env bash
# Installs what is missing, builds, writes a sample update set into a scratch
# folder and starts Tavik Smart Update there with a virtual DFU device.
# With a display, press Update yourself and close the window when you are
# done; without one, the run happens on a virtual screen: Update is pressed
# for you, a screenshot is saved, and the device's memory is checked against
# the files.
#   tools/run-demo.sh [SCRATCH-FOLDER]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --parallel "$(nproc)" \
    --target tavik-smart-update tavik-virtual-device dfuse_flash_client

build=$root/build/default
program=$build/app/tavik-smart-update
runner=$build/tools/virtual_device_runner/tavik-virtual-device
update_set_tool=$build/tests/device/dfuse_flash_client
scratch=${1:-$(mktemp -d -t tavik-demo.XXXXXX)}
mkdir -p "$scratch/memory"
rm -f "$scratch"/*.dfu "$scratch"/memory/*.bin

# About 512 KiB of firmware for alternate setting 0; 2 MiB of camera database
# and 6 MiB of voice prompts for alternate setting 1, one after the other.
"$update_set_tool" make-set "$scratch" full
rm -f "$scratch"/*.bin

# The virtual device's modelled flash times, divided by this, make the whole
# run last about a minute.
speed_factor=1.8
echo "Update files in $scratch"

if [[ -n "${DISPLAY:-}" ]] && xdotool getdisplaygeometry >/dev/null 2>&1; then
    echo "Press Update in the window; close it with Exit when the run is over."
    (cd "$scratch" && "$runner" --speed-factor "$speed_factor" --save-raw memory -- "$program")
    status=0
    "$update_set_tool" verify "$scratch/memory" "$scratch"/*.dfu || status=$?
else
    status=0
    python3 "$root/tools/demo/unattended_run.py" "$program" "$runner" "$scratch" \
        "$speed_factor" "$build/app/skin" || status=$?
    if ((status == 0)); then
        "$update_set_tool" verify "$scratch/memory" "$scratch"/*.dfu || status=$?
    fi
fi
if ((status == 0)); then
    echo "The virtual device's memory holds the three update files."
else
    echo "The virtual device's memory does not hold the update files." >&2
fi
exit "$status"
