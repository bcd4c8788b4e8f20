#!/usr/bin/env bash
# The two Debian packages one cpack -G DEB makes, and the program as they
# install it. tavik-smart-update holds the program and its skin side by side
# under lib/tavik-smart-update with a link in bin/, tavik-dfu-info, a udev rule
# that hands DFU-mode devices to the person at the machine (never a
# world-writable mode), the desktop entry and its icon, the MIME type of
# update files that the entry opens, and the manual pages (the program's also
# in Russian), and depends on no test tool; cmake --install of the program
# component lays out the same files. tavik-smart-update-demo holds the virtual
# device runner and its manual page and depends on umockdev and on the
# program's package of its own version. Each package has a machine-readable
# copyright file and a changelog of its version, and lintian finds no error in
# either. Both unpacked into one root, the program is started through the link
# in bin/ under the packaged runner and must find its skin, and started on an
# update file it shows and flashes that file's folder.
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
expected_demo_files='/usr/bin/tavik-virtual-device
/usr/share/doc/tavik-smart-update-demo/changelog.Debian.gz
/usr/share/doc/tavik-smart-update-demo/copyright
/usr/share/man/man1/tavik-virtual-device.1.gz'
[[ $demo_files == "$expected_demo_files" ]] ||
    fail "the demo package holds, instead of the runner and its documents:"$'\n'"$demo_files"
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
# Without Qt's Wayland plugin the window would go through XWayland.
[[ $(dpkg-deb -f "$program_deb" Recommends) == "qt6-wayland, qt6-translations-l10n" ]] ||
    fail "the program's package does not recommend qt6-wayland and Qt's translations: $(dpkg-deb -f "$program_deb" Recommends)"

lintian_status=0
lintian --fail-on error "$program_deb" "$demo_deb" >"$scratch/lintian.log" 2>&1 || lintian_status=$?
if ((lintian_status != 0)) || grep -q '^E: ' "$scratch/lintian.log"; then
    fail "lintian finds errors (status $lintian_status):"$'\n'"$(cat "$scratch/lintian.log")"
fi

root=$scratch/root
dpkg-deb -x "$program_deb" "$root"
dpkg-deb -x "$demo_deb" "$root"
usr=$root/usr
for package in tavik-smart-update tavik-smart-update-demo; do
    doc=$usr/share/doc/$package
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
        fail "$package has no machine-readable copyright file"
    [[ $(zcat "$doc/changelog.Debian.gz" | head -n 1) == "tavik-smart-update ($version) unstable; urgency=medium" ]] ||
        fail "$package's changelog does not start with version $version:"$'\n'"$(zcat "$doc/changelog.Debian.gz")"
done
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
grep -qx 'Exec=tavik-smart-update %F' "$desktop" || fail "the desktop entry does not start the program on the files"
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
grep -q '^Name\[ru\]=' "$desktop" && grep -q '^Comment\[ru\]=' "$desktop" ||
    fail "the desktop entry has no Russian name and comment"
[[ -s $usr/share/icons/hicolor/48x48/apps/tavik-smart-update.png ]] || fail "no desktop icon"
[[ -s $usr/share/icons/hicolor/48x48@2/apps/tavik-smart-update.png ]] || fail "no desktop icon for twice the density"

# The scratch root's MIME types over the system's: a file is an update file
# only by both its name, in any case, and the "DfuSe" that starts it. A DfuSe
# file of another name is a DfuSe image, and any other file keeps the type the
# system's database alone gives it. The desktop entry opens update files, not
# DfuSe images nor plain data.
system_data=/usr/share
export XDG_DATA_HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config
update-mime-database "$usr/share/mime"
update-desktop-database "$usr/share/applications"
samples=$scratch/samples
mkdir "$samples"
"$update_set_tool" make-set "$samples" small >/dev/null
cp "$samples/ZORVELANT_K7_DB_0412.dfu" "$samples/ZORVELANT_K7_DB_0412.DFU"
cp "$samples/ZORVELANT_K7_DB_0412.dfu" "$samples/zorvelant_k7_db_0412.dfu"
cp "$samples/ZORVELANT_K7_FW_0207.dfu" "$samples/firmware.dfu"
cp "$samples/ZORVELANT_K7_FW_0207.bin" "$samples/keyboard.dfu"
dfu-suffix -a "$samples/keyboard.dfu" -v 0x1234 -p 0x5678 -d 0x0100 >/dev/null
cp "$samples/ZORVELANT_K7_FW_0207.bin" "$samples/ZORVELANT_K7_VOICE_0302.dfu"
content_type() {
    XDG_DATA_DIRS=$1 gio info -a standard::content-type "$2" | sed -n 's/^ *standard::content-type: //p'
}
while read -r sample kind; do
    case $kind in
    update) expected=application/x-zorvelant-update ;;
    image) expected=application/x-dfuse ;;
    system) expected=$(content_type "$system_data" "$samples/$sample") ;;
    esac
    type=$(content_type "$usr/share:$system_data" "$samples/$sample")
    [[ $type == "$expected" ]] || fail "$sample is $type, not $expected"
done <<'EOF'
ZORVELANT_K7_DB_0412.dfu update
ZORVELANT_K7_DB_0412.DFU update
zorvelant_k7_db_0412.dfu update
ZORVELANT_K7_FW_0207.dfu update
firmware.dfu image
keyboard.dfu system
ZORVELANT_K7_VOICE_0302.dfu system
ZORVELANT_K7_FW_0207.bin system
EOF
openers() {
    PATH=$usr/bin:$PATH XDG_DATA_DIRS=$usr/share:$system_data gio mime "$1"
}
grep -qx $'\ttavik-smart-update.desktop' <<<"$(openers application/x-zorvelant-update)" ||
    fail "the desktop entry does not open update files:"$'\n'"$(openers application/x-zorvelant-update)"
for type in application/x-dfuse application/octet-stream; do
    ! grep -q tavik-smart-update <<<"$(openers $type)" ||
        fail "the desktop entry opens $type:"$'\n'"$(openers $type)"
done
unset XDG_DATA_HOME XDG_CONFIG_HOME

# Manual pages, compressed, that render without a warning: the program's
# also in Russian, where man finds it for a Russian session.
while read -r page heading; do
    manual=$usr/share/man/$page.gz
    [[ -s $manual ]] || fail "no manual page $page"
    warnings=$(LANG=C.UTF-8 MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$page: $warnings"
    LANG=C.UTF-8 MANWIDTH=80 man -l "$manual" 2>/dev/null | grep -q "^$heading" ||
        fail "$page does not render"
done <<'PAGES'
man1/tavik-smart-update.1 NAME
man1/tavik-dfu-info.1 NAME
man1/tavik-virtual-device.1 NAME
ru/man1/tavik-smart-update.1 ИМЯ
PAGES

# Started through the link: the skin's icons show in the rows; and started
# on an update file, as the desktop entry starts it, it flashes that file's folder.
python3 "$end_to_end" "$usr/bin/tavik-smart-update" "$usr/bin/tavik-virtual-device" \
    "$update_set_tool" "$usr/lib/tavik-smart-update/skin" EndToEnd.test_no_device \
    EndToEnd.test_file_argument_names_the_folder
