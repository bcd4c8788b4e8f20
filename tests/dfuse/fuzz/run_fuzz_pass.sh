#!/usr/bin/env bash
# A short, bounded fuzzing pass over the DfuSe reader, run by CTest: builds
# the fuzz target with clang in its own folder, seeds the corpus with files
# from our writer and fuzzes for a fixed time. Any finding fails the pass.
# usage: run_fuzz_pass.sh FUZZ_SOURCE_DIR BUILD_DIR SEED_MAKER SECONDS
set -euo pipefail
source_dir=$1
build_dir=$2
seed_maker=$3
seconds=$4

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build_dir" --parallel 1

corpus=$build_dir/corpus
findings=$build_dir/findings
rm -rf "$findings"
mkdir -p "$corpus" "$findings"
"$seed_maker" "$corpus"

"$build_dir/dfuse_reader_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus"
