#!/usr/bin/env bash
# Our DfuSe library through real libusb, with the virtual device presented by
# tavik-virtual-device: an update set flashed file by file ends up in the
# device's memory; an unplug during a write ends that run, and after the
# replug the next run succeeds.
# Usage: libusb_flash_check.sh RUNNER CLIENT CASE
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

"$client" make-set set small >/dev/null
db=set/ZORVELANT_K7_DB_0412.dfu
voice=set/ZORVELANT_K7_VOICE_0301.dfu
fw=set/ZORVELANT_K7_FW_0207.dfu

case $case_name in
three-files)
    "$runner" --speed-factor 0 --save-raw raw -- "$client" flash "$db" 1 "$voice" 1 "$fw" 0 \
        >flash.txt 2>&1 || fail "flashing failed: $(cat flash.txt)"
    cat flash.txt
    "$client" verify raw "$db" "$voice" "$fw" || fail "the memory does not hold the files"
    ;;
unplug-during-write)
    # Two mappings, the launch, 2 erases and the first blocks of the write
    # come to some 40 requests; the device leaves after 60 and comes back
    # 300 ms later.
    "$runner" --speed-factor 0 --save-raw raw --unplug-after 60 --replug-after 300 -- sh -c "
        if \"$client\" flash $db 1 >first.txt 2>&1; then exit 3; fi
        sleep 1
        \"$client\" flash $db 1 >second.txt 2>&1" || fail "runner or second run failed: $(cat ./*.txt)"
    cat first.txt second.txt
    grep -q 'erase.*ms$' first.txt || fail "the first run did not get through its erase"
    grep -q 'write.*failed' first.txt || fail "the first run did not fail in its write"
    "$client" verify raw "$db" || fail "the memory does not hold the file after the second run"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
