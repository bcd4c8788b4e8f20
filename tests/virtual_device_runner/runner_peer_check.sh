#!/usr/bin/env bash
# End-to-end checks of tavik-virtual-device with programs nobody here wrote:
# dfu-util lists, downloads and uploads through the mock bus, sees another
# vendor's device beside ours, a node it may not open and an interface held
# elsewhere, and a plain libusb client watches the device being unplugged and
# plugged back; on a bench of devices, each is listed with its own path and
# serial number, keeps what was written to it while another fails, and is
# unplugged alone.
# Usage: runner_peer_check.sh RUNNER PROBE CASE
set -euo pipefail
runner=$1
probe=$2
case_name=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Random content, so a round trip cannot pass by accident.
make_file() {
    head -c "$2" /dev/urandom >"$1"
}

case $case_name in
list)
    "$runner" --speed-factor 0 -- dfu-util -l >out.txt 2>&1 || fail "dfu-util -l failed: $(cat out.txt)"
    cat out.txt
    grep -q 'Found DFU: \[0483:df11\] ver=2200.*alt=0, name="@Internal Flash  /0x08000000/04\*016Kg,01\*064Kg,07\*128Kg"' out.txt ||
        fail "alternate setting 0 is not listed"
    grep -q 'Found DFU: \[0483:df11\] ver=2200.*alt=1, name="@SPI Flash  /0x90000000/256\*064Kg", serial="TVK0001"' out.txt ||
        fail "alternate setting 1 is not listed with the serial number"
    ;;
round-trip)
    # 80 KiB into internal flash spans the 16 KiB sectors and part of the
    # 64 KiB one; 200 KiB into serial flash spans four 64 KiB sectors, the
    # last one partly. Written in one run, read back in the next, which
    # starts from the memory file the first one saved.
    make_file firmware.bin 81920
    make_file database.bin 204800
    "$runner" --speed-factor 0 --memory memory.bin -- sh -c '
        dfu-util -a 0 -s 0x08000000 -D firmware.bin &&
        dfu-util -a 1 -s 0x90000000 -D database.bin' >download.txt 2>&1 ||
        fail "download failed: $(tail -20 download.txt)"
    "$runner" --speed-factor 0 --memory memory.bin --save-raw raw -- sh -c '
        dfu-util -a 0 -s 0x08000000:81920 -U firmware.back &&
        dfu-util -a 1 -s 0x90000000:204800 -U database.back' >upload.txt 2>&1 ||
        fail "upload failed: $(tail -20 upload.txt)"
    cmp firmware.bin firmware.back || fail "alt 0 uploaded other bytes than were downloaded"
    cmp database.bin database.back || fail "alt 1 uploaded other bytes than were downloaded"
    # The saved memories: alt 0 first (1 MiB), then alt 1 (16 MiB).
    [ "$(stat -c %s memory.bin)" = $((17 * 1024 * 1024)) ] || fail "memory file has the wrong size"
    cmp -n 81920 firmware.bin memory.bin || fail "memory file lacks the firmware"
    cmp -n 204800 database.bin memory.bin 0 $((1024 * 1024)) || fail "memory file lacks the database"
    cmp -n 81920 firmware.bin raw/alt0.bin || fail "raw alt0.bin lacks the firmware"
    cmp -n 204800 database.bin raw/alt1.bin || fail "raw alt1.bin lacks the database"
    # Beyond what was written the flash is erased (or never written).
    [ "$(tail -c +81921 raw/alt0.bin | head -c 16384 | tr -d '\377' | wc -c)" = 0 ] ||
        fail "alt 0 holds something after the firmware"
    ;;
failing-write)
    # A write fault in the second 16 KiB sector: dfu-util must fail, the
    # runner must pass its status on, and the sector must not hold the data.
    make_file firmware.bin 65536
    set +e
    "$runner" --speed-factor 0 --save-raw raw --request-log requests.log \
        --fail-write 0x08004000=errWRITE -- \
        dfu-util -a 0 -s 0x08000000 -D firmware.bin >out.txt 2>&1
    status=$?
    set -e
    cat out.txt
    [ "$status" != 0 ] || fail "dfu-util succeeded despite the write fault"
    grep -qi 'error' out.txt || fail "dfu-util did not report the error"
    cmp -n 16384 firmware.bin raw/alt0.bin || fail "the sector before the fault was not written"
    [ "$(head -c 32768 raw/alt0.bin | tail -c 16384 | tr -d '\377' | wc -c)" = 0 ] ||
        fail "the failing sector was written"
    # On the wire: a GETSTATUS answered with errWRITE (03) in dfuERROR (0a).
    grep -q 'IN  a1 03 0000 0000    6 -> ok 6  \[03 00 00 00 0a 00\]' requests.log ||
        fail "the request log does not show the failing GETSTATUS"
    ;;
unplug-during-download)
    # The device leaves the bus after its 60th request, in the middle of the
    # download, and comes back 300 ms later under a new device number.
    make_file firmware.bin 65536
    "$runner" --speed-factor 0 --unplug-after 60 --replug-after 300 -- sh -c '
        if dfu-util -a 0 -s 0x08000000 -D firmware.bin >download.txt 2>&1; then exit 1; fi
        sleep 1
        dfu-util -l' >out.txt 2>&1 || fail "the download survived the unplug: $(cat out.txt)"
    cat out.txt
    grep -q 'Found DFU: \[0483:df11\] ver=2200, devnum=3.*alt=0' out.txt ||
        fail "the device did not come back as device 3"
    ;;
stop-answering)
    # The device goes silent during the download: the transfer must time out
    # (the client discards the pending URB) and dfu-util must say so.
    make_file firmware.bin 65536
    set +e
    "$runner" --speed-factor 0 --stop-answering-after 30 -- \
        dfu-util -a 0 -s 0x08000000 -D firmware.bin >out.txt 2>&1
    status=$?
    set -e
    tail -c 300 out.txt
    [ "$status" != 0 ] || fail "dfu-util succeeded with a silent device"
    grep -q 'Error during download' out.txt || fail "dfu-util did not report the silent device"
    ;;
exit-status)
    status=0
    "$runner" -- sh -c 'exit 7' || status=$?
    [ "$status" = 7 ] || fail "expected the command's status 7, got $status"
    status=0
    "$runner" -- ./no-such-command 2>/dev/null || status=$?
    [ "$status" = 127 ] || fail "expected 127 for a missing command, got $status"
    status=0
    "$runner" --colour red -- true 2>/dev/null || status=$?
    [ "$status" = 125 ] || fail "expected 125 for a bad option, got $status"
    ;;
unplug-replug)
    "$runner" --speed-factor 0 --unplug-at 700 --replug-at 1400 -- "$probe" >out.txt 2>&1 ||
        fail "$(cat out.txt)"
    cat out.txt
    ;;
unplug-fault)
    # The device's own fault: it leaves 700 ms after start and is back 700 ms later.
    "$runner" --speed-factor 0 --unplug-at-fault 700 --replug-after 700 -- "$probe" >out.txt 2>&1 ||
        fail "$(cat out.txt)"
    cat out.txt
    ;;
late-plug)
    "$runner" --speed-factor 0 --plug-at 700 -- "$probe" --expect-late >out.txt 2>&1 ||
        fail "$(cat out.txt)"
    cat out.txt
    ;;
other-device)
    # Another vendor's DFU device on the port before ours, then after it.
    for place in before after; do
        "$runner" --speed-factor 0 --other-dfu-device $place -- dfu-util -l >out.txt 2>&1 ||
            fail "dfu-util -l failed: $(cat out.txt)"
        cat out.txt
        if [ $place = before ]; then other_path=1-1 our_path=1-2; else other_path=1-2 our_path=1-1; fi
        grep -q "Found DFU: \[1d50:6089\] ver=0100, .*path=\"$other_path\", alt=0" out.txt ||
            fail "the other device is not listed at $other_path"
        grep -q "Found DFU: \[0483:df11\] ver=2200, .*path=\"$our_path\", alt=1" out.txt ||
            fail "our device is not listed at $our_path"
    done
    ;;
no-access)
    # Listed, but not to be opened: what a missing access rule looks like.
    "$runner" --speed-factor 0 --no-access -- dfu-util -l >out.txt 2>&1 || true
    cat out.txt
    grep -q 'Cannot open DFU device 0483:df11 .*(LIBUSB_ERROR_ACCESS)' out.txt ||
        fail "dfu-util could open the device"
    ;;
held)
    make_file firmware.bin 4096
    if "$runner" --speed-factor 0 --held-by-another-program -- \
        dfu-util -a 0 -s 0x08000000 -D firmware.bin >out.txt 2>&1; then
        fail "dfu-util downloaded to a device another program holds"
    fi
    cat out.txt
    grep -q 'Cannot claim interface - LIBUSB_ERROR_BUSY' out.txt || fail "the claim did not fail as busy"
    ;;
bench)
    # Three devices written at once, each with a file of its own, while the
    # second fails every erase: the others hold their files, the second
    # nothing; every device has its own memory file, dump and request log.
    for device in 1 2 3; do make_file firmware$device.bin 65536; done
    "$runner" --speed-factor 0 --devices 3 --memory memory.bin --save-raw raw \
        --request-log requests.log --device 2 --fail-erase any=errERASE -- sh -c '
        dfu-util -l >list.txt 2>&1
        # dfu-util processes started at the same moment under umockdev now
        # and then fail to set libusb up at all; such a one starts again.
        download() {
            for try in 1 2 3; do
                dfu-util -p 1-$1 -a 0 -s 0x08000000 -D firmware$1.bin >download$1.txt 2>&1 && return
                grep -q "unable to initialize libusb" download$1.txt || return
            done
        }
        for device in 1 2 3; do download $device & done
        wait' || fail "the runner failed"
    cat list.txt
    for device in 1 2 3; do
        grep -q "Found DFU: \[0483:df11\] ver=2200, .*path=\"1-$device\", alt=0, .*serial=\"TVK000$device\"" list.txt ||
            fail "device $device is not listed at 1-$device with serial TVK000$device"
    done
    [ "$(grep -c 'Found DFU' list.txt)" = 6 ] || fail "not three devices of two alternate settings each"
    # How dfu-util words the failure depends on which request of its own
    # met it first on a busy machine; the request log below shows the cause.
    ! grep -q 'Download done' download2.txt || fail "the download to device 2 did not fail"
    for device in 1 3; do
        suffix=$([ $device = 1 ] || echo .$device)
        grep -q 'Download done' download$device.txt || fail "the download to device $device failed"
        cmp -n 65536 firmware$device.bin raw$suffix/alt0.bin || fail "device $device does not hold its file"
        cmp -n 65536 firmware$device.bin memory.bin$suffix || fail "the memory file of device $device lacks its file"
        ! grep -q ' 04 00 00 00 0a 00\]' requests.log$suffix || fail "device $device reports a failed erase"
    done
    [ "$(head -c 65536 raw.2/alt0.bin | tr -d '\377' | wc -c)" = 0 ] || fail "device 2 was written"
    [ "$(stat -c %s memory.bin.2)" = $((17 * 1024 * 1024)) ] || fail "device 2 has no memory file"
    # On the wire: device 2 answers a GETSTATUS with errERASE (04) in dfuERROR (0a).
    grep -q 'IN  a1 03 0000 0000    6 -> ok 6  \[04 00 00 00 0a 00\]' requests.log.2 ||
        fail "the request log of device 2 does not show the failing erase"
    ;;
bench-unplug-one)
    # The second of two devices leaves 300 ms after start and is back at 2 s,
    # under a new device number; the first stays all along.
    "$runner" --speed-factor 0 --devices 2 --device 2 --unplug-at 300 --replug-at 2000 -- sh -c '
        sleep 1; dfu-util -l >during.txt 2>&1
        sleep 2; dfu-util -l >after.txt 2>&1' || fail "the runner failed"
    cat during.txt after.txt
    grep -q 'Found DFU: \[0483:df11\] ver=2200, devnum=2, .*path="1-1", alt=0, .*serial="TVK0001"' during.txt ||
        fail "device 1 is not there while device 2 is unplugged"
    ! grep -q 'path="1-2"' during.txt || fail "device 2 is listed while unplugged"
    grep -q 'Found DFU: \[0483:df11\] ver=2200, devnum=2, .*path="1-1", alt=0' after.txt ||
        fail "device 1 did not stay as it was"
    grep -q 'Found DFU: \[0483:df11\] ver=2200, devnum=4, .*path="1-2", alt=0, .*serial="TVK0002"' after.txt ||
        fail "device 2 did not come back as device 4"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
