"""A test case that works in a scratch folder of its own, removed afterwards.

Shared by the end-to-end drivers that run the programs on files they write:
each sets PREFIX to name its folders (seen in /tmp when a run is left behind).
"""
import os
import tempfile
import unittest


class ScratchFolderTest(unittest.TestCase):
    PREFIX = "quarlen_e2e_"

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix=self.PREFIX)
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()
