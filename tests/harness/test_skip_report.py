"""Skipped tests are seen: a Python test file whose tests were all skipped exits with the skip
code (tests/support/unittest_main.py), CTest shows it as skipped, and scripts/ctest_skips.py
names every skip of the run with its reason, a skip inside a file that ran included. The
test files here are small generated ones, run as CTest runs the project's (a CTest project
of their own, built in a temporary directory).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.environ.get("QBOTE_SOURCE_DIR", os.path.join(HERE, "..", ".."))
SUPPORT = os.path.join(SRC, "tests", "support")
CMAKE = os.environ.get("QBOTE_CMAKE") or shutil.which("cmake") or "cmake"
CTEST = os.path.join(os.path.dirname(CMAKE), "ctest") if os.path.isabs(CMAKE) else "ctest"

HEAD = """\
import sys
import unittest
sys.path.insert(0, %r)
import unittest_main
""" % SUPPORT

# name: (body of the test file, exit code, skip lines it prints)
FILES = {
    "all_skipped": ("""
        class A(unittest.TestCase):
            @unittest.skip("no tmux here")
            def test_one(self):
                pass

            def test_two(self):
                self.skipTest("no groff here")
        """, 77, ["SKIPPED: A.test_one: no tmux here", "SKIPPED: A.test_two: no groff here"]),
    "class_skipped": ("""
        class A(unittest.TestCase):
            @classmethod
            def setUpClass(cls):
                raise unittest.SkipTest("no network namespace")

            def test_one(self):
                pass
        """, 77, ["SKIPPED: setUpClass (A): no network namespace"]),
    "partly_skipped": ("""
        class A(unittest.TestCase):
            def test_runs(self):
                pass

            def test_skips(self):
                self.skipTest("no groff here")
        """, 0, ["SKIPPED: A.test_skips: no groff here"]),
    "subtest_skipped": ("""
        class A(unittest.TestCase):
            def test_cases(self):
                for i in range(2):
                    with self.subTest(i=i):
                        if i == 1:
                            self.skipTest("case 1 needs groff")
        """, 0, ["SKIPPED: A.test_cases (i=1): case 1 needs groff"]),
    "failed_and_skipped": ("""
        class A(unittest.TestCase):
            def test_fails(self):
                self.fail("broken")

            @unittest.skip("no tmux here")
            def test_skips(self):
                pass
        """, 1, ["SKIPPED: A.test_skips: no tmux here"]),
    "all_passed": ("""
        class A(unittest.TestCase):
            def test_runs(self):
                pass
        """, 0, []),
    "no_tests": ("", 5, []),
}


class SkipReport(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qbote-skips-")
        for name, (body, _, _) in FILES.items():
            with open(os.path.join(cls.tmp, "test_%s.py" % name), "w") as f:
                f.write(HEAD + textwrap.dedent(body) +
                        '\nif __name__ == "__main__":\n    unittest_main.main()\n')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def run_file(self, name):
        return subprocess.run([sys.executable, os.path.join(self.tmp, "test_%s.py" % name)],
                              capture_output=True, text=True, timeout=60)

    def test_exit_codes_and_skip_lines(self):
        for name, (_, code, lines) in FILES.items():
            with self.subTest(file=name):
                r = self.run_file(name)
                self.assertEqual(r.returncode, code, r.stderr)
                got = [l for l in r.stderr.splitlines() if l.startswith("SKIPPED: ")]
                self.assertEqual(got, lines, r.stderr)

    def test_ctest_shows_the_skipped_files_and_the_report_names_every_skip(self):
        project = os.path.join(self.tmp, "project")
        os.mkdir(project)
        with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.16)\nproject(skips NONE)\nenable_testing()\n")
            for name in ("all_skipped", "class_skipped", "partly_skipped", "all_passed"):
                f.write('add_test(NAME %s COMMAND "%s" "%s")\n'
                        % (name, sys.executable, os.path.join(self.tmp, "test_%s.py" % name)))
                f.write("set_tests_properties(%s PROPERTIES SKIP_RETURN_CODE 77)\n" % name)
        build = os.path.join(self.tmp, "build")
        r = subprocess.run([CMAKE, "-S", project, "-B", build], capture_output=True, text=True,
                           timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        junit = os.path.join(build, "junit.xml")
        r = subprocess.run([CTEST, "--test-dir", build, "--output-junit", junit,
                            "--test-output-size-passed", "1048576"],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("100% tests passed, 0 tests failed out of 4", r.stdout)
        skipped = sorted(l.split("-", 1)[1].strip() for l in r.stdout.splitlines()
                         if l.endswith("(Skipped)"))
        self.assertEqual(skipped, ["all_skipped (Skipped)", "class_skipped (Skipped)"], r.stdout)
        r = subprocess.run([sys.executable, os.path.join(SRC, "scripts", "ctest_skips.py"),
                            junit], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines(), [
            "",
            "Skipped tests: 2, and 1 that ran with some of their tests skipped",
            "  Skipped: all_skipped",
            "      A.test_one: no tmux here",
            "      A.test_two: no groff here",
            "  Skipped: class_skipped",
            "      setUpClass (A): no network namespace",
            "  Skipped in part: partly_skipped",
            "      A.test_skips: no groff here",
        ])


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(HERE, "..", "support"))
    import unittest_main
    unittest_main.main()
