"""The picture gallery in a real browser: tools/gallery builds it from the DLLs, headless Chromium
loads it and takes a screenshot, and every picture on the page must have decoded to the size of
its file."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictures  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PLUGHOST, DIST = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
GALLERY = os.path.join(ROOT, "build", "gallery")


def chromium():
    found = os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    if not found:
        raise unittest.SkipTest("no chromium on PATH (tools/install-deps installs it)")
    return found


def browse(page, *extra):
    """Runs headless Chromium on the page with extra arguments and returns its standard output."""
    profile = tempfile.mkdtemp(prefix="gallery-chromium-")
    try:
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--virtual-time-budget=20000", "--window-size=1200,1600"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to start as root otherwise
        p = subprocess.run([chromium()] + flags + list(extra) + ["file://" + page], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=300)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def broken_pictures(folder):
    """What is wrong with the pictures of folder/index.html as the browser decoded them."""
    rc, dom = browse(os.path.join(folder, "index.html"), "--dump-dom")
    if rc != 0 or "data-checked" not in dom:
        return ["the browser did not finish loading the page (exit %d)" % rc]
    problems = []
    images = re.findall(r"<img\b[^>]*>", dom)
    if not images:
        problems.append("the page shows no picture")
    for tag in images:
        src = re.search(r'src="([^"]+)"', tag).group(1)
        decoded = re.search(r'data-decoded="(\d+)x(\d+)"', tag)
        path = os.path.join(folder, src)
        if not os.path.isfile(path):
            problems.append("%s: no such file" % src)
            continue
        want = pictures.png_size(path)
        got = tuple(int(v) for v in decoded.groups()) if decoded else (0, 0)
        if got != want:
            problems.append("%s: the browser decoded %d x %d, the file is %d x %d" % (src, got[0], got[1], *want))
    return problems


class Gallery(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        p = subprocess.run([os.path.join(ROOT, "tools", "gallery"), "--plughost", PLUGHOST, "--dist", DIST],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=1200)
        cls.output = p.stdout.decode("utf-8", "replace")
        cls.status = p.returncode

    def test_gallery_builds_every_operation(self):
        self.assertEqual(self.status, 0, self.output)
        self.assertIn(" 0 failed", self.output)

    def test_every_picture_decodes_in_the_browser(self):
        self.assertEqual(broken_pictures(GALLERY), [])
        shot = os.path.join(GALLERY, "screenshot.png")
        if os.path.exists(shot):
            os.remove(shot)
        rc, _ = browse(os.path.join(GALLERY, "index.html"), "--screenshot=" + shot)
        self.assertEqual(rc, 0)
        self.assertGreater(pictures.png_size(shot)[0], 0)

    def test_a_missing_or_broken_picture_is_noticed(self):
        # A copy of the page with one picture gone and one replaced by text.
        copy = tempfile.mkdtemp(prefix="gallery-copy-")
        try:
            shutil.copytree(GALLERY, os.path.join(copy, "g"), ignore=shutil.ignore_patterns("photos", "screenshot.png"))
            folder = os.path.join(copy, "g")
            names = sorted(n for n in os.listdir(os.path.join(folder, "img")) if n[:2].isdigit())
            os.remove(os.path.join(folder, "img", names[0]))
            with open(os.path.join(folder, "img", names[1]), "wb") as f:
                f.write(b"\x89PNG\r\n\x1a\n" + b"\0" * 8 + b"IHDR" + b"\0\0\1\0\0\0\1\0" + b"not really a picture")
            problems = broken_pictures(folder)
            self.assertTrue(any(names[0] in p and "no such file" in p for p in problems), problems)
            self.assertTrue(any(names[1] in p and "decoded 0 x 0" in p for p in problems), problems)
        finally:
            shutil.rmtree(copy, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
