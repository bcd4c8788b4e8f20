#!/usr/bin/env bash
# Our DfuSe library through real libusb, with the virtual device presented by
# tavik-virtual-device: an update set flashed file by file ends up in the
# device's memory; an unplug during a write ends that run, and after the
# replug the next run succeeds. Smart update: the same set twice leaves the
# second run reading only; what the erase found reaches the write on the same
# attachment of the device, and a replug in between makes the write read the
# sectors itself.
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

# For each operation (each selects its alternate setting) that wrote: its
# number and what its first access to memory was, read or write.
first_access_of_writes() {
    awk '/set interface/ { n++ }
         / (read|write|erase) 0x/ {
             match($0, /(read|write|erase) 0x/)
             access = substr($0, RSTART, RLENGTH - 3)
             if (!(n in first)) first[n] = access
             if (access == "write") wrote[n] = 1
         }
         END { for (n in wrote) print n, first[n] }' "$1"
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
smart-twice)
    for run in first second; do
        "$runner" --speed-factor 0 --memory memory.bin --save-raw raw --request-log $run.log -- \
            "$client" flash --smart "$db" 1 "$voice" 1 "$fw" 0 >$run.txt 2>&1 ||
            fail "the $run run failed: $(cat $run.txt)"
    done
    cat first.txt second.txt
    # Into a blank device nothing is erased, and each write, told so by its
    # erase, starts writing at once.
    ! grep -q ' erase 0x' first.log || fail "the first run erased a blank device"
    [ "$(first_access_of_writes first.log | grep -c ' write$')" = 3 ] ||
        fail "a write read before writing: $(first_access_of_writes first.log)"
    grep -q ' read 0x' second.log || fail "the second run read nothing"
    ! grep -qE ' (erase|write) 0x' second.log || fail "the second run erased or wrote"
    "$client" verify raw "$db" "$voice" "$fw" || fail "the memory does not hold the files"
    ;;
smart-replug)
    # The erase is over long before the device leaves; the write starts
    # once it is back, at the same path, as a new attachment.
    "$runner" --speed-factor 0 --save-raw raw --request-log replug.log --unplug-at 3000 \
        --replug-at 3500 -- "$client" flash-across-replug "$db" 1 >flash.txt 2>&1 ||
        fail "flashing across the replug failed: $(cat flash.txt)"
    cat flash.txt
    [ "$(first_access_of_writes replug.log)" != "" ] || fail "nothing was written"
    ! first_access_of_writes replug.log | grep -q ' write$' ||
        fail "the write relied on what the erase found before the replug"
    "$client" verify raw "$db" || fail "the memory does not hold the file"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
