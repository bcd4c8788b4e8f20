#!/usr/bin/env python3
"""Checks that no folder of the program includes from a folder it must not
depend on: the layers run one way, app/ over update/, device/, skin/ and
list/, device/ over update/'s interfaces and dfuse/, and dfuse/ knows nothing
of the others; text/, the escaping of outside text that the program's log
and the tools share, sits under them and knows nothing of ours. Reads every
quoted #include of the C++ sources outside tests/ and prints each one that
the table below does not allow, as FILE:LINE, then exits with 1. A source
folder the table has no row for is an error too, so a new folder gets its
place decided.

    tools/check_layers.py [TREE]
"""
import re
import sys
from pathlib import Path

# Each folder, and the folders its sources may include from. A file belongs
# to the longest folder of the table that holds it.
MAY_INCLUDE = {
    "text": {"text"},
    "dfuse": {"dfuse"},
    "update": {"update"},
    "device": {"device", "update", "dfuse"},
    "skin": {"skin"},
    "list": {"list", "skin"},
    "app": {"app", "update", "device", "skin", "list", "text"},
    "resources/draw": {"resources/draw"},
    "tools/virtual_device": {"tools/virtual_device", "dfuse"},
    "tools/virtual_device_runner": {"tools/virtual_device_runner", "tools/virtual_device", "dfuse"},
    "tools/dfu_info": {"tools/dfu_info", "dfuse", "text"},
    "tools/dfuse_bench": {"tools/dfuse_bench", "dfuse"},
}

NOT_CHECKED = ("tests", "build", ".git")
SOURCE_ENDINGS = {".cpp", ".h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path: str):
    """The table's folder that holds path (a file or an include), if any."""
    holders = [f for f in MAY_INCLUDE if path == f or path.startswith(f + "/")]
    return max(holders, key=len) if holders else None


def problems(tree: Path):
    for source in sorted(tree.rglob("*")):
        relative = source.relative_to(tree).as_posix()
        if source.suffix not in SOURCE_ENDINGS or relative.startswith(NOT_CHECKED):
            continue
        folder = folder_of(relative)
        if folder is None:
            yield f"{relative}:1: its folder has no row in the table of {Path(__file__).name}"
            continue
        lines = source.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, start=1):
            match = INCLUDE.match(line)
            if not match or "/" not in match.group(1):
                continue  # a header beside the source
            included = match.group(1)
            target = folder_of(included)
            if target not in MAY_INCLUDE[folder]:
                allowed = ", ".join(sorted(f + "/" for f in MAY_INCLUDE[folder]))
                yield (f"{relative}:{number}: includes {included}, but {folder}/ may include "
                       f"only from {allowed}")


def main() -> int:
    tree = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1])
    found = list(problems(tree))
    for problem in found:
        print(problem)
    if found:
        print(f"{len(found)} include(s) against the layers")
        return 1
    print("the layers are kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
