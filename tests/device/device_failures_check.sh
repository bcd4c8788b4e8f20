#!/usr/bin/env bash
# The device access through real libusb under tavik-virtual-device, one file
# taken through the steps of an update run: each way a step fails comes back
# with its kind and cause (File only when the file is at fault), and another
# vendor's DFU device beside ours changes nothing.
# Usage: device_failures_check.sh RUNNER CLIENT CASE
set -euo pipefail
runner=$1
client=$2
case_name=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$client" make-files . || fail "cannot write the files"
ours=USB-BUS1-PORT1-IF0

# The runner's plug-in reads 8 descriptors; the hold claims the interface
# without a request, each mapping then takes 5 requests, and the launch's
# SET_INTERFACE comes next: the device leaves after --unplug-after N answered
# requests.
expect_status=1
case $case_name in
damaged-file)
    options=() file=damaged.dfu alt=1
    expected="check: File: opening damaged.dfu: at byte 277: target 0 says its elements take"
    ;;
no-image)
    options=() file=good.dfu alt=0
    expected="check: FileMismatch: good.dfu: it holds no data for alternate setting 0"
    ;;
misfit)
    options=() file=misfit.dfu alt=0
    expected="check: FileMismatch: misfit.dfu: preparing the image for erasing: the file does not fit the device: element 0"
    ;;
no-access)
    options=(--no-access) file=good.dfu alt=1
    expected="hold: NoAccess: holding $ours: the device could not be opened: access to the device was refused"
    ;;
held)
    options=(--held-by-another-program) file=good.dfu alt=1
    expected="hold: HeldByAnotherProgram: holding $ours: the interface could not be claimed: another program holds the device"
    ;;
gone-during-check)
    options=(--unplug-after 10) file=good.dfu alt=1
    expected="check: DeviceGone: mapping the device $ours: the language list could not be read: the device is gone"
    ;;
gone-during-load)
    options=(--unplug-after 13) file=good.dfu alt=1
    # The same race: gone at the look or at the first request.
    expected="load: DeviceGone: mapping the device $ours: "
    ;;
gone-at-launch)
    options=(--unplug-after 18) file=good.dfu alt=1
    # Whether the launch finds the device gone at its look or at its
    # SET_INTERFACE depends on how soon the runner takes it off the bus.
    expected="load: DeviceGone: launching the erase on $ours: "
    ;;
every-erase-fails)
    options=(--fail-erase any=errERASE) file=good.dfu alt=1
    expected="erase: failed at 0%: erasing the sector at 0x90000000: the device reported error status 0x04 (errERASE: the device could not erase that memory)"
    ;;
every-write-fails)
    options=(--fail-write any=errWRITE) file=good.dfu alt=1
    expected="write: failed at 0%: writing at 0x90000000: the device reported error status 0x03 (errWRITE: the device could not write that memory)"
    ;;
other-device-before)
    options=(--other-dfu-device before) file=good.dfu alt=1 expect_status=0
    ours=USB-BUS1-PORT2-IF0
    expected="write: done"
    ;;
other-device-after)
    options=(--other-dfu-device after) file=good.dfu alt=1 expect_status=0
    expected="write: done"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac

status=0
"$runner" --speed-factor 0 "${options[@]}" -- "$client" flash "$file" "$alt" >out.txt 2>&1 || status=$?
cat out.txt
[ "$status" = "$expect_status" ] || fail "the client exited with $status, not $expect_status"
grep -qxF "device: $ours (STM Device in DFU Mode)" out.txt || fail "our device was not the one found"
grep -qF "$expected" out.txt || fail "no line holds: $expected"
echo "PASS: $case_name"
