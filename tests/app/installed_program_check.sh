#!/usr/bin/env bash
# cmake --install into a scratch root: the program and its skin side by side
# under lib/tavik-smart-update with a link in bin/, the tools, a udev rule
# that hands DFU-mode devices to the person at the machine (never a
# world-writable mode), the desktop entry and its icon, the MIME type of
# update files that the entry opens, and the manual pages. Then the program
# is started through the link in bin/ and must find its skin.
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
grep -qx 'Exec=tavik-smart-update %f' "$desktop" || fail "the desktop entry does not start the program on a file"
grep -qx 'MimeType=application/x-dfuse;' "$desktop" || fail "the desktop entry does not open update files"
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
[[ -s $usr/share/icons/hicolor/48x48/apps/tavik-smart-update.png ]] || fail "no desktop icon"
[[ -s $usr/share/icons/hicolor/48x48@2/apps/tavik-smart-update.png ]] || fail "no desktop icon for twice the density"

# The shared MIME database of the scratch root alone knows update files: by
# their name, and by the "DfuSe" that starts them whatever their name.
export XDG_DATA_HOME=$root/home XDG_DATA_DIRS=$usr/share
update-mime-database "$usr/share/mime"
samples=$root/samples
mkdir "$samples"
"$update_set_tool" make-set "$samples" small >/dev/null
cp "$samples/ZORVELANT_K7_FW_0207.dfu" "$samples/renamed.bin"
content_type() {
    gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
for sample in ZORVELANT_K7_DB_0412.dfu ZORVELANT_K7_FW_0207.dfu renamed.bin; do
    [[ $(content_type "$samples/$sample") == application/x-dfuse ]] ||
        fail "$sample is $(content_type "$samples/$sample"), not an update file"
done
[[ $(content_type "$samples/ZORVELANT_K7_FW_0207.bin") != application/x-dfuse ]] ||
    fail "a raw image without the DfuSe signature passes for an update file"
unset XDG_DATA_HOME XDG_DATA_DIRS

# Manual pages, compressed, that render without a warning.
for page in tavik-smart-update tavik-dfu-info; do
    manual=$usr/share/man/man1/$page.1.gz
    [[ -s $manual ]] || fail "no manual page $page(1)"
    warnings=$(MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$page(1): $warnings"
    MANWIDTH=80 man -l "$manual" 2>/dev/null | grep -q "^NAME" || fail "$page(1) does not render"
done

# Started through the link: the skin's icons show in the rows; and started
# on an update file, as the desktop entry starts it, it flashes that file's folder.
python3 "$end_to_end" "$usr/bin/tavik-smart-update" "$runner" "$update_set_tool" \
    "$usr/lib/tavik-smart-update/skin" EndToEnd.test_no_device EndToEnd.test_file_argument_names_the_folder
