#!/usr/bin/env bash
# Every test CTest lists has a short name of plain characters, the same from
# build to build: a printed parameter in a name (a byte dump of one holds
# addresses) brings spaces, quotes and length.
# Usage: test_names_check.sh CTEST BUILD-DIR
set -euo pipefail
names=$("$1" --test-dir "$2" -N | sed -n 's/^ *Test *#[0-9]*: //p')
[[ -n $names ]] || {
    echo "FAIL: no tests listed" >&2
    exit 1
}
bad=$(grep -Ev '^[A-Za-z0-9_./-]{1,120}$' <<<"$names" || true)
if [[ -n $bad ]]; then
    echo "FAIL: test names longer than 120 characters or with other characters than [A-Za-z0-9_./-]:" >&2
    echo "$bad" >&2
    exit 1
fi
echo "$(wc -l <<<"$names") test names checked"
