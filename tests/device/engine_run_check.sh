#!/usr/bin/env bash
# The update engine with our device access flashing through real libusb
# under tavik-virtual-device: a three-file update (DB, VOICE, FW) ends up in
# the device's saved memory, also with another vendor's DFU device listed
# before or after ours; an unplug during the first write ends the run with
# the box that says so, and after the replug the next run succeeds.
# Usage: engine_run_check.sh RUNNER ENGINE-CLIENT FLASH-CLIENT CASE
set -euo pipefail
runner=$1
engine_client=$2
flash_client=$3
case_name=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/update"
cd "$work/update"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$flash_client" make-set . small >/dev/null
rm -f ./*.bin

case $case_name in
three-files)
    "$runner" --speed-factor 0 --save-raw ../raw -- "$engine_client" once >../run.txt 2>&1 ||
        fail "the run failed: $(cat ../run.txt)"
    ;;
other-device-before | other-device-after)
    "$runner" --speed-factor 0 --save-raw ../raw --other-dfu-device "${case_name#other-device-}" \
        -- "$engine_client" once >../run.txt 2>&1 || fail "the run failed: $(cat ../run.txt)"
    ;;
unplug-during-write)
    # Some 100 requests in, the first file's write is under way. Away for
    # longer than the run waits for it.
    "$runner" --speed-factor 0 --save-raw ../raw --unplug-after 100 --replug-after 2000 -- \
        "$engine_client" replug >../run.txt 2>&1 || fail "the runs failed: $(cat ../run.txt)"
    # Erased, then lost before written; written only in the second run.
    sed -n '1,/device lost/p' ../run.txt | grep -q 'row 0: 100% erased' ||
        fail "the device was not lost after the first erase: $(cat ../run.txt)"
    ! sed -n '1,/device lost/p' ../run.txt | grep -q 'written' ||
        fail "the device was lost only after a write: $(cat ../run.txt)"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
cat ../run.txt
"$flash_client" verify ../raw ./*.dfu || fail "the memory does not hold the files"
