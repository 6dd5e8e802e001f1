"""The end of every Python test file: runs the file's tests as unittest.main does, names each
skipped test with its reason on a line of its own ("SKIPPED: <test>: <reason>", on standard
error with the rest of the report), and exits with SKIP_RETURN_CODE when nothing of the file
ran because every test was skipped, so that CTest shows the file as skipped, not as passed.
A file that ran at least one test exits 0 when all that ran passed, 1 otherwise.
"""
import sys
import unittest

# The SKIP_RETURN_CODE that tests/CMakeLists.txt gives every Python test.
SKIP_RETURN_CODE = 77
# unittest's own exit code when a file has no tests at all.
NO_TESTS = 5


def skipped_whole(test):
    """True for a skipped test that did not run at all: a skipped subtest leaves the rest of
    its test running; a skip in setUpClass or setUpModule names no single test."""
    return isinstance(test, unittest.TestCase) and getattr(test, "test_case", None) is None


def main(**kwargs):
    program = unittest.main(exit=False, **kwargs)
    result = program.result
    for test, reason in result.skipped:
        name = test.id().replace("__main__.", "")
        print("SKIPPED: %s: %s" % (name, reason), file=sys.stderr, flush=True)
    if not result.wasSuccessful():
        sys.exit(1)
    ran = result.testsRun - sum(1 for test, _ in result.skipped if skipped_whole(test))
    if ran > 0:
        sys.exit(0)
    sys.exit(SKIP_RETURN_CODE if result.skipped else NO_TESTS)
