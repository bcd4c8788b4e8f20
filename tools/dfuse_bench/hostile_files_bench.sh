#!/usr/bin/env bash
# What hostile DfuSe files cost to read or refuse: makes a 256 MiB file of
# some 33 million empty elements, the same with its last element holding one
# byte, and a 4 GiB file of zeros named like a database file, all sparse, and
# a valid 64 MiB file of 7.4 million elements of one byte each; then runs
# tavik-dfu-info (in words and in JSON) and the program's reader
# (dfuse-file-bench --open, the program's own file check) on each under GNU
# time, and again under a 1 GiB address-space cap (ulimit -v), where none may
# crash. Prints the figures; asserts nothing.
# usage: hostile_files_bench.sh BUILD_DIR [FOLDER]   (GNU time: Debian's package time)
set -euo pipefail
build=$1
folder=${2:-$(mktemp -d)}
here=$(dirname "$0")
info=$build/tools/dfu_info/tavik-dfu-info
reader=$build/tools/dfuse_bench/dfuse-file-bench
mkdir -p "$folder"

python3 "$here/hostile_dfuse_files.py" empty-elements "$folder/ZORVELANT_K7_VOICE_33M.dfu" 256M
python3 "$here/hostile_dfuse_files.py" empty-elements-and-a-byte "$folder/ZORVELANT_K7_VOICE_33M_1B.dfu" 256M
python3 "$here/hostile_dfuse_files.py" zeros "$folder/ZORVELANT_K7_DB_4G.dfu" 4G
python3 "$here/hostile_dfuse_files.py" one-byte-elements "$folder/ZORVELANT_K7_DB_7M.dfu" 64M
du -h "$folder"/*.dfu

# "tavik-dfu-info --json FILE" for a command: names without their folders.
label() {
    local words=("$(basename "$1")" "${@:2:$#-2}" "$(basename "${*: -1}")")
    echo "${words[*]}"
}

# One run under GNU time: its status, wall time, peak memory and output size.
measure() {
    local output=$folder/output.txt times=$folder/times.txt status=0
    /usr/bin/time -v "$@" >"$output" 2>"$times" || status=$?
    printf '  %-58s status %s, %s s, peak %s MiB, output %s bytes: %s\n' "$(label "$@")" \
        "$status" \
        "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$times")" \
        "$(awk '/Maximum resident set size/ {printf "%.1f", $NF / 1024}' "$times")" \
        "$(stat -c %s "$output")" "$(head -c 160 "$output" | head -n 1)"
}

# The same under a 1 GiB address-space cap: 1 is a refusal, 134 an abort.
capped() {
    local status=0
    (ulimit -v 1048576 && exec "$@") >/dev/null 2>&1 || status=$?
    printf '  %-58s status %s under ulimit -v 1048576 (%s)\n' "$(label "$@")" \
        "$status" "$([ "$status" -lt 128 ] && echo "no crash" || echo "CRASHED")"
}

for file in "$folder"/ZORVELANT_K7_VOICE_33M.dfu "$folder"/ZORVELANT_K7_VOICE_33M_1B.dfu \
    "$folder"/ZORVELANT_K7_DB_4G.dfu "$folder"/ZORVELANT_K7_DB_7M.dfu; do
    echo "$(basename "$file"):"
    for run in measure capped; do
        $run "$info" "$file"
        $run "$info" --json "$file"
        $run "$reader" --open "$file"
    done
done
rm -f "$folder"/*.dfu "$folder/output.txt" "$folder/times.txt"
