#!/usr/bin/env bash
# Redraws the main window's pictures, the application icon and the skin into
# resources/pictures and resources/skin (both kept in the repository), each
# file also at twice the pixels under its @2x name, for screens of twice the
# density. With --mockup FILE.png it also composes a picture of the skinned
# window, and the same at twice the pixels into FILE@2x.png.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

mockup=""
if [[ $# -eq 2 && $1 == --mockup ]]; then
    mockup=$2
elif [[ $# -ne 0 ]]; then
    echo "usage: tools/draw-resources.sh [--mockup FILE.png]" >&2
    exit 2
fi

[[ -f build/default/CMakeCache.txt ]] || cmake --preset default
cmake --build --preset default --target draw_resources -j2
export QT_QPA_PLATFORM=offscreen
build/default/resources/draw_resources resources
if [[ -n $mockup ]]; then
    build/default/resources/draw_resources --mockup resources "$mockup"
fi
