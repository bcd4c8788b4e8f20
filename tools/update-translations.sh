#!/usr/bin/env bash
# Brings the translation files app/translations/tavik-smart-update_*.ts up to
# date with the texts marked in the sources (tr, QT_TRANSLATE_NOOP,
# QCoreApplication::translate, and the engine's UPDATE_TEXT), keeping what
# is translated; new texts come in unfinished, for a translator to fill in
# (with Qt Linguist, or by hand). English is the sources' own language: its
# file holds only the forms that depend on a number, none so far.
#
#   tools/update-translations.sh            updates every file
#   tools/update-translations.sh LANGUAGE   also makes the file of a new language
#   tools/update-translations.sh --check    changes nothing; fails when a file is not up to
#                                           date with the sources or holds an unfinished text
# Needs lupdate (Debian's qt6-l10n-tools).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
lupdate=/usr/lib/qt6/bin/lupdate
folder=app/translations

check=
new=
case $# in
0) ;;
1) if [[ $1 == --check ]]; then check=1; else new=$1; fi ;;
*)
    echo "usage: tools/update-translations.sh [--check | LANGUAGE]" >&2
    exit 2
    ;;
esac

shopt -s nullglob
files=("$folder"/tavik-smart-update_*.ts)
if [[ -n $new && ! -e $folder/tavik-smart-update_$new.ts ]]; then
    files+=("$folder/tavik-smart-update_$new.ts")
fi
if [[ -n $check ]]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    cp "${files[@]}" "$scratch"
fi

failed=0
for file in "${files[@]}"; do
    language=${file##*_}
    language=${language%.ts}
    target=$file
    [[ -z $check ]] || target=$scratch/${file##*/}
    only=()
    [[ $language != en ]] || only=(-pluralonly)
    "$lupdate" -silent -no-obsolete -locations none -I "$root" \
        -tr-function-alias QT_TRANSLATE_NOOP+=UPDATE_TEXT "${only[@]}" \
        -source-language en -target-language "$language" app update -ts "$target"
    if [[ -n $check ]]; then
        if ! diff -u "$file" "$target"; then
            echo "FAIL: $file is not up to date with the sources (tools/update-translations.sh)"
            failed=1
        fi
        if grep -q 'type="unfinished"' "$target"; then
            echo "FAIL: $file holds texts not yet translated"
            failed=1
        fi
    fi
done
[[ -z $check ]] || ((failed)) || echo "translations: up to date and complete (${#files[@]} files)"
exit "$failed"
