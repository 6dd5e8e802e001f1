"""A door without a terminal whose start-up fails says why on standard error."""

import os
import subprocess
import sys
import tempfile
import unittest

BIN = os.environ.get("QBOTE_BIN_DIR", os.path.join(os.path.dirname(__file__), "../../build"))


class HeadlessStartUp(unittest.TestCase):

    def test_failed_start_up_goes_to_stderr(self):
        with tempfile.TemporaryDirectory(prefix="qh", dir="/tmp") as d:
            os.symlink(os.path.join(BIN, "qbote"), os.path.join(d, "qbote"))
            env = {k: v for k, v in os.environ.items()
                   if k != "RA" and not k.startswith("QBOTE_")}
            env["QBOTE_CONSOLE"] = "none"
            p = subprocess.run([os.path.join(d, "qbote"), "/L"], cwd=d, env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
            self.assertEqual(p.returncode, 0)
            err = p.stderr.decode("utf-8")
            self.assertIn('Umgebungsvariable "RA=..." nicht gefunden...', err)
            self.assertIn("Ausführung nicht möglich !", err)
            self.assertEqual(p.stdout, b"")

    def test_a_later_failing_step_goes_to_stderr_too(self):
        # RA is set, but the directory holds no LANGUAGE.RA: the third step fails.
        with tempfile.TemporaryDirectory(prefix="qh", dir="/tmp") as d:
            os.symlink(os.path.join(BIN, "qbote"), os.path.join(d, "qbote"))
            env = {k: v for k, v in os.environ.items() if not k.startswith("QBOTE_")}
            env.update(QBOTE_CONSOLE="none", RA=d)
            p = subprocess.run([os.path.join(d, "qbote"), "/L"], cwd=d, env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
            err = p.stderr.decode("utf-8")
            self.assertIn("LANGUAGE.RA konnte nicht gelesen werden...", err)


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import unittest_main
    unittest_main.main()
