#!/usr/bin/env bash
# cmake --install into a scratch root: the program and its skin side by side
# under lib/tavik-smart-update with a link in bin/, the tools, a udev rule
# that hands DFU-mode devices to the person at the machine (never a
# world-writable mode), the desktop entry and its icon. Then the program is
# started through the link in bin/ and must find its skin.
# Usage: installed_program_check.sh BUILD-DIR END-TO-END-TEST RUNNER UPDATE-SET-TOOL
set -euo pipefail
build=$1
end_to_end=$2
runner=$3
update_set_tool=$4
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr
program=$usr/lib/tavik-smart-update/tavik-smart-update
[[ -x $program ]] || fail "no program in lib/tavik-smart-update"
[[ -f $usr/lib/tavik-smart-update/skin/caption_center.bmp ]] || fail "no skin beside the program"
[[ $(readlink "$usr/bin/tavik-smart-update") == ../lib/tavik-smart-update/tavik-smart-update ]] ||
    fail "bin/tavik-smart-update is not a link to the program"
[[ -x $usr/bin/tavik-dfu-info && -x $usr/bin/tavik-virtual-device ]] || fail "tools missing"
rule=$usr/lib/udev/rules.d/70-tavik-smart-update.rules
grep -q 'ATTR{idVendor}=="0483", ATTR{idProduct}=="df11", TAG+="uaccess"' "$rule" ||
    fail "the udev rule does not give access to 0483:df11"
! grep -q 'MODE' "$rule" || fail "the udev rule sets a mode"
desktop=$usr/share/applications/tavik-smart-update.desktop
grep -qx 'Exec=tavik-smart-update' "$desktop" || fail "the desktop entry does not start the program"
[[ -s $usr/share/icons/hicolor/48x48/apps/tavik-smart-update.png ]] || fail "no desktop icon"

# Started through the link: the skin's icons show in the rows.
python3 "$end_to_end" "$usr/bin/tavik-smart-update" "$runner" "$update_set_tool" \
    "$usr/lib/tavik-smart-update/skin" EndToEnd.test_no_device
