#!/usr/bin/env bash
# Every test CTest lists has a time limit (its TIMEOUT property) of at most
# LONGEST seconds: a test that hangs then fails within minutes instead of
# holding the whole run until CI gives up.
# Usage: test_timeouts_check.sh CTEST BUILD-DIR LONGEST
set -euo pipefail
"$1" --test-dir "$2" --show-only=json-v1 | python3 -c '
import json
import sys

longest = float(sys.argv[1])
tests = json.load(sys.stdin)["tests"]
if not tests:
    sys.exit("FAIL: no tests listed")
bad = []
for test in tests:
    timeout = next((p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"),
                   None)
    if timeout is None:
        bad.append(test["name"] + ": no TIMEOUT")
    elif not 0 < float(timeout) <= longest:
        bad.append(test["name"] + ": TIMEOUT " + str(timeout))
if bad:
    sys.exit("FAIL: tests without a TIMEOUT of at most %g seconds:\n" % longest + "\n".join(bad))
print("%d tests have a TIMEOUT of at most %g seconds" % (len(tests), longest))
' "$3"
