# SPDX-License-Identifier: MIT
"""What `make install` leaves, from a finished build folder.

Installs into a private prefix, then staged under DESTDIR with the prefix /usr, and checks
each time that the files there are exactly the ones install_manifest.txt lists (no desktop
cache written beside them) and that the expected ones are among them. Then runs the
installed brevoly-convert on a message in a read-only folder with -o: the page and its
attachments land in the -o folder, and neither the message's folder nor the programs'
folder gains anything.

Usage: install_test.py BUILD_DIR SOURCE_DIR WITH_APP(0|1) ICON_SIZE...
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD, SOURCE, WITH_APP = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
ICON_SIZES = [int(n) for n in sys.argv[4:]]
MANIFEST = os.path.join(BUILD, "install_manifest.txt")


def files_under(root):
    """Every entry under root that is not a folder (links included), as absolute paths,
    and the folders that hold nothing."""
    files, empty = set(), set()
    for folder, dirs, names in os.walk(root):
        for name in names:
            files.add(os.path.join(folder, name))
        for name in dirs:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                files.add(path)
            elif not os.listdir(path):
                empty.add(path)
    return files, empty


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def listing(folder):
    """The folder's names with their size and modification time, to see any change."""
    out = {}
    for name in os.listdir(folder):
        st = os.lstat(os.path.join(folder, name))
        out[name] = (st.st_size, st.st_mtime_ns, st.st_mode)
    return out


class InstallTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        # The install writes install_manifest.txt into the build folder: keep the one a real
        # install left there (it is what uninstalling reads).
        cls.saved_manifest = None
        if os.path.exists(MANIFEST):
            with open(MANIFEST, "rb") as f:
                cls.saved_manifest = f.read()

    @classmethod
    def tearDownClass(cls):
        if cls.saved_manifest is None:
            if os.path.exists(MANIFEST):
                os.remove(MANIFEST)
        else:
            with open(MANIFEST, "wb") as f:
                f.write(cls.saved_manifest)

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="brevoly-install-")
        # Whatever the programs keep for the user stays in the scratch folder.
        self.env = dict(os.environ)
        for var, sub in (("HOME", "home"), ("XDG_STATE_HOME", "state"),
                         ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                         ("XDG_DATA_HOME", "data")):
            self.env[var] = os.path.join(self.scratch, sub)
            os.makedirs(self.env[var])

    def tearDown(self):
        for folder, dirs, _ in os.walk(self.scratch):
            for name in dirs:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o755)
        shutil.rmtree(self.scratch)

    def install(self, prefix, destdir=None):
        env = dict(self.env)
        env.pop("DESTDIR", None)
        if destdir is not None:
            env["DESTDIR"] = destdir
        run = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(run.returncode, 0, run.stdout)
        with open(MANIFEST, encoding="utf-8") as f:
            return [line for line in f.read().splitlines() if line]

    def expected(self):
        """Paths relative to the prefix that an install must hold."""
        paths = ["bin/brevoly-convert", "share/man/man1/brevoly-convert.1",
                 "share/bash-completion/completions/brevoly-convert",
                 "share/zsh/vendor-completions/_brevoly-convert"]
        if WITH_APP:
            paths += ["bin/brevoly", "share/man/man1/brevoly.1",
                      "share/applications/brevoly.desktop",
                      "share/metainfo/example.brevoly.Brevoly.metainfo.xml",
                      "share/mime/packages/brevoly.xml",
                      "share/icons/hicolor/scalable/apps/brevoly.svg"]
            paths += [f"share/icons/hicolor/{n}x{n}/apps/brevoly.png" for n in ICON_SIZES]
        return paths

    def check_tree(self, root, prefix, manifest):
        """root: where the prefix's files really are (the prefix, or DESTDIR + prefix)."""
        self.assertTrue(manifest, "install_manifest.txt lists nothing")
        for path in manifest:
            self.assertTrue(path.startswith(prefix + "/"), f"{path} is outside {prefix}")
        on_disk, empty = files_under(root)
        listed = {root + path[len(prefix):] for path in manifest}
        self.assertEqual(sorted(on_disk - listed), [], "files installed but not listed")
        self.assertEqual(sorted(listed - on_disk), [], "files listed but not installed")
        self.assertEqual(sorted(empty), [], "empty folders left")
        for rel in self.expected():
            path = os.path.join(root, rel)
            self.assertIn(path, on_disk, f"{rel} is not installed")
            self.assertGreater(os.path.getsize(path), 0, f"{rel} is empty")
        for rel in ("bin/brevoly-convert", "bin/brevoly"):
            path = os.path.join(root, rel)
            if os.path.exists(path):
                self.assertTrue(os.access(path, os.X_OK), f"{rel} cannot be run")
        if WITH_APP:
            with open(os.path.join(root, "share/applications/brevoly.desktop"),
                      encoding="utf-8") as f:
                desktop = f.read().splitlines()
            self.assertIn("Icon=brevoly", desktop)
            for n in ICON_SIZES:
                rel = f"share/icons/hicolor/{n}x{n}/apps/brevoly.png"
                self.assertEqual(png_size(os.path.join(root, rel)), (n, n), rel)

    def test_private_prefix_holds_only_the_listed_files(self):
        prefix = os.path.join(self.scratch, "prefix")
        self.check_tree(prefix, prefix, self.install(prefix))

    def test_staged_install_holds_only_the_listed_files(self):
        stage = os.path.join(self.scratch, "stage")
        manifest = self.install("/usr", destdir=stage)
        self.check_tree(stage + "/usr", "/usr", manifest)
        self.assertEqual(os.listdir(stage), ["usr"])

    def test_installed_program_writes_only_into_the_output_folder(self):
        prefix = os.path.join(self.scratch, "prefix")
        self.install(prefix)
        program = os.path.join(prefix, "bin", "brevoly-convert")
        bin_before = sorted(os.listdir(os.path.join(prefix, "bin")))
        self.assertEqual(bin_before, ["brevoly", "brevoly-convert"] if WITH_APP
                         else ["brevoly-convert"])
        fixture = os.path.join(SOURCE, "tests", "fixtures", "convert", "attach.eml")
        # Both readings: the page and its two attachments, by the names each reading gives.
        cases = [
            ("default reading", [], "attach.htm", "attach.files"),
            ("standard reading", ["--standard"], "attach.htm", "attach.files"),
        ]
        for name, flags, page, files in cases:
            with self.subTest(name):
                case = os.path.join(self.scratch, name.replace(" ", "-"))
                source, out = os.path.join(case, "messages"), os.path.join(case, "out")
                os.makedirs(source)
                os.makedirs(out)
                shutil.copy(fixture, source)
                os.chmod(source, 0o555)
                source_before = listing(source)
                run = subprocess.run([program, *flags, "-o", out,
                                      os.path.join(source, "attach.eml")],
                                     cwd=case, env=self.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout, f"OK {source}/attach.eml -> {out}/{page}\n")
                self.assertEqual(sorted(os.listdir(out)), sorted([page, files]))
                saved = os.listdir(os.path.join(out, files))
                self.assertEqual(len(saved), 2, saved)
                self.assertIn("hello.txt", saved)
                with open(os.path.join(out, files, "hello.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"Hello, attachment!\r\n")
                # Root is not stopped by the mode: the listing shows that nothing was written.
                self.assertEqual(listing(source), source_before)
                self.assertEqual(sorted(os.listdir(case)), ["messages", "out"])
                self.assertEqual(sorted(os.listdir(os.path.join(prefix, "bin"))), bin_before)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
