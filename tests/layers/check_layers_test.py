#!/usr/bin/env python3
"""The layer check on small trees of its own: what it lets through, what it
stops, and that each stop names the file and the line."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).resolve().parents[2] / "tools" / "check_layers.py"


def check(files: dict):
    with tempfile.TemporaryDirectory() as tree:
        for name, text in files.items():
            path = Path(tree) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        run = subprocess.run([sys.executable, str(CHECK), tree], capture_output=True, text=True)
        return run.returncode, run.stdout.splitlines()


class LayerCheckTest(unittest.TestCase):
    def test_allowed_includes_pass(self):
        code, lines = check({
            "device/stuapi.h": '#include "update/device_access.h"\n#include "dfuse/dfuse.h"\n',
            "app/main.cpp": '#include <QApplication>\n#include "device/stuapi.h"\n',
            "resources/draw/main.cpp": '#include "fonts.h"\n',
            "tools/virtual_device_runner/main.cpp": '#include "tools/virtual_device/bus.h"\n',
            "tests/update/any_test.cpp": '#include "app/quillfen_dlg.h"\n',
        })
        self.assertEqual(code, 0, lines)
        self.assertEqual(lines, ["the layers are kept"])

    def test_each_include_against_the_layers_is_named_with_file_and_line(self):
        code, lines = check({
            "dfuse/runner.cpp": '// runs\n#include "update/update_state.h"\n',
            "update/sequencer.h": '#include "update/x.h"\n\n#include "app/quillfen_dlg.h"\n',
            "tools/virtual_device/bus.cpp": '#include "tools/virtual_device_runner/log.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertEqual(lines, [
            "dfuse/runner.cpp:2: includes update/update_state.h, but dfuse/ may include only "
            "from dfuse/",
            "tools/virtual_device/bus.cpp:1: includes tools/virtual_device_runner/log.h, but "
            "tools/virtual_device/ may include only from dfuse/, tools/virtual_device/",
            "update/sequencer.h:3: includes app/quillfen_dlg.h, but update/ may include only "
            "from update/",
            "3 include(s) against the layers",
        ])

    def test_a_folder_without_a_row_is_refused(self):
        code, lines = check({"newlayer/thing.cpp": "int thing;\n"})
        self.assertEqual(code, 1)
        self.assertIn("newlayer/thing.cpp:1: its folder has no row in the table", lines[0])


if __name__ == "__main__":
    unittest.main()
