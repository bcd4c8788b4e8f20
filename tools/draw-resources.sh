#!/usr/bin/env bash
# Redraws the main window's pictures, the application icon and the skin into
# resources/pictures and resources/skin (both kept in the repository), each
# file also at twice the pixels under its @2x name, for screens of twice the
# density; the word pictures in every language of
# resources/draw/picture_words.json, the program's own words in
# resources/pictures and each other language's in its folder there
# (resources/pictures/en). With --mockup FILE.png [LANGUAGE] it also composes
# a picture of the skinned window with that language's words, and the same at
# twice the pixels into FILE@2x.png.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

mockup=""
language=()
if [[ ($# -eq 2 || $# -eq 3) && $1 == --mockup ]]; then
    mockup=$2
    language=("${@:3}")
elif [[ $# -ne 0 ]]; then
    echo "usage: tools/draw-resources.sh [--mockup FILE.png [LANGUAGE]]" >&2
    exit 2
fi

[[ -f build/default/CMakeCache.txt ]] || cmake --preset default
cmake --build --preset default --target draw_resources -j2
export QT_QPA_PLATFORM=offscreen
build/default/resources/draw_resources resources
if [[ -n $mockup ]]; then
    build/default/resources/draw_resources --mockup resources "$mockup" "${language[@]}"
fi
