#!/usr/bin/env bash
# The two Debian packages one cpack -G DEB makes, and the program as they
# install it. tavik-smart-update holds the program and its skin side by side
# under lib/tavik-smart-update with a link in bin/, tavik-dfu-info, a udev rule
# that hands DFU-mode devices to the person at the machine (never a
# world-writable mode), the desktop entry and its icon, the MIME type of
# update files that the entry opens, and the manual pages, and depends on no
# test tool; cmake --install of the program component lays out the same files.
# tavik-smart-update-demo holds the virtual device runner alone and depends on
# umockdev and on the program's package of its own version. Both unpacked into
# one root, the program is started through the link in bin/ under the packaged
# runner and must find its skin, and started on an update file it shows and
# flashes that file's folder.
# Usage: installed_program_check.sh BUILD-DIR END-TO-END-TEST UPDATE-SET-TOOL
set -euo pipefail
build=$1
end_to_end=$2
update_set_tool=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Files (not folders) a package holds, as absolute paths.
files_of() {
    dpkg-deb -c "$1" | awk '{print $6}' | grep -v '/$' | sed 's|^\./|/|' | sort
}

# One entry of a package's Depends field per line.
depends_of() {
    dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ *$//'
}

packages=$scratch/packages
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$packages" >"$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log" >&2
    fail "cpack could not make the packages"
}
program_deb=
demo_deb=
for deb in "$packages"/*.deb; do
    case $(dpkg-deb -f "$deb" Package) in
    tavik-smart-update) program_deb=$deb ;;
    tavik-smart-update-demo) demo_deb=$deb ;;
    *) fail "cpack made a package nobody asked for: ${deb##*/}" ;;
    esac
done
[[ -n $program_deb && -n $demo_deb ]] || fail "cpack did not make both packages: $(cd "$packages" && echo *.deb)"

program_files=$(files_of "$program_deb")
demo_files=$(files_of "$demo_deb")
[[ $demo_files == /usr/bin/tavik-virtual-device ]] ||
    fail "the demo package holds, instead of the runner alone:"$'\n'"$demo_files"
! grep -qx /usr/bin/tavik-virtual-device <<<"$program_files" || fail "the program's package holds the runner"
DESTDIR=$scratch/component cmake --install "$build" --prefix /usr --component program >/dev/null
installed_files=$(cd "$scratch/component" && find . ! -type d | sed 's|^\.||' | sort)
[[ $installed_files == "$program_files" ]] ||
    fail "cmake --install --component program differs from the package:"$'\n'"$(diff <(echo "$installed_files") <(echo "$program_files"))"

program_depends=$(depends_of "$program_deb")
! grep -q umockdev <<<"$program_depends" ||
    fail "the program's package depends on umockdev:"$'\n'"$program_depends"
for library in libqt6widgets6 libusb-1.0-0; do
    grep -q "^$library " <<<"$program_depends" ||
        fail "the program's package does not depend on $library:"$'\n'"$program_depends"
done
demo_depends=$(depends_of "$demo_deb")
version=$(dpkg-deb -f "$program_deb" Version)
for entry in "tavik-smart-update (= $version)" umockdev; do
    grep -qxF "$entry" <<<"$demo_depends" ||
        fail "the demo package does not depend on $entry:"$'\n'"$demo_depends"
done
grep -q '^libumockdev0 ' <<<"$demo_depends" ||
    fail "the demo package does not depend on libumockdev0:"$'\n'"$demo_depends"

root=$scratch/root
dpkg-deb -x "$program_deb" "$root"
dpkg-deb -x "$demo_deb" "$root"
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
export XDG_DATA_HOME=$scratch/home XDG_DATA_DIRS=$usr/share
update-mime-database "$usr/share/mime"
samples=$scratch/samples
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
python3 "$end_to_end" "$usr/bin/tavik-smart-update" "$usr/bin/tavik-virtual-device" \
    "$update_set_tool" "$usr/lib/tavik-smart-update/skin" EndToEnd.test_no_device \
    EndToEnd.test_file_argument_names_the_folder
