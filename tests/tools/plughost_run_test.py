"""plughost run on real files under Wine: pictures in and out, memory blocks, folder items, and
every way a run fails (missing file, not a picture, typo in the declaration, bad argument)."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictures  # noqa: E402

PLUGHOST, DIST = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "wine-run")


def colour(x, y):
    return ((x * 53 + y * 7) & 255, (y * 91) & 255, (x * y * 13 + 5) & 255)


class Run(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="plughost-run-")
        os.chdir(cls.dir)
        pictures.write_png("small.png", 5, 3, colour)
        pictures.write_png("one.png", 1, 1, lambda x, y: (10, 20, 30))
        # A quarter of the big picture is one colour, so its count checks every pixel was read.
        pictures.write_png("big.png", 4096, 4096, lambda x, y: (200, 0, 7) if x < 2048 and y < 2048 else (0, 0, 0))
        with open("notimage.png", "w") as f:
            f.write("this is text, not a picture\n")
        with open("data.bin", "wb") as f:
            f.write(b"hello world!")

    def run_host(self, dll, *args):
        p = subprocess.run([WINE_RUN, PLUGHOST, "run", os.path.join(DIST, dll + ".dll")] + list(args),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        return p.returncode, p.stdout.decode("utf-8", "replace").replace("\r", ""), \
            p.stderr.decode("utf-8", "replace").replace("\r", "")

    def test_rotation_written_as_png_and_bmp(self):
        for out, read in (("r90.png", pictures.read_png), ("r90.bmp", pictures.read_bmp)):
            with self.subTest(out=out):
                rc, stdout, stderr = self.run_host("tessaly", "Picture", "Rotate90ZKR as picture", "in:small.png",
                                                   "--out", out)
                self.assertEqual((rc, stdout), (0, "picture 3 x 5, depth 32\n"), stderr)
                w, h, rows = read(out)
                self.assertEqual((w, h), (3, 5))
                for y in range(3):
                    for x in range(5):
                        self.assertEqual(rows[4 - x][y], colour(x, y), (x, y))

    def test_one_pixel_picture(self):
        rc, stdout, stderr = self.run_host("tessaly", "Picture", "Rotate180ZKR as picture", "in:one.png", "--out",
                                           "one_out.png")
        self.assertEqual((rc, stdout), (0, "picture 1 x 1, depth 32\n"), stderr)
        self.assertEqual(pictures.read_png("one_out.png")[2], [[(10, 20, 30)]])
        rc, stdout, stderr = self.run_host("tessaly", "Picture", "CountColorZKR(col as color) as integer", "in:one.png",
                                           "&h0A141E", "--time")
        self.assertEqual((rc, stdout), (0, "1\n"))
        self.assertRegex(stderr, r"^time: [0-9]+\.[0-9]{3} ms\n$")

    def test_4096_square_picture(self):
        rc, stdout, stderr = self.run_host("tessaly", "Picture", "Rotate90ZKR as picture", "in:big.png", "--out",
                                           "big_out.png")
        self.assertEqual((rc, stdout), (0, "picture 4096 x 4096, depth 32\n"), stderr)
        self.assertEqual(pictures.png_size("big_out.png"), (4096, 4096))
        # The coloured quarter turns from the top left to the bottom left: inverting exactly there
        # gives its inverse colour on every one of its pixels.
        rc, stdout, _ = self.run_host("tessaly", "Picture",
                                      "InvertZKR(left as integer,top as integer,width as integer,height as integer) as picture",
                                      "in:big_out.png", "0", "2048", "2048", "2048", "--out", "big_inv.png")
        self.assertEqual(rc, 0)
        rc, stdout, _ = self.run_host("tessaly", "Picture", "CountColorZKR(col as color) as integer", "in:big_inv.png",
                                      "&h37FFF8")
        self.assertEqual((rc, stdout), (0, "%d\n" % (2048 * 2048)))

    def test_arguments_typed_by_the_declaration(self):
        cases = [
            ("tessaly", "Picture", "ScaleZKR(width as integer, height as integer, AntiAlias as boolean) as picture",
             ["in:small.png", "10", "6", "true"], "picture 10 x 6, depth 32\n"),
            ("tessaly", "Picture", "RotateZKR(angle as double,background as color) as picture",
             ["in:one.png", "0.0", "&hFF0000"], "picture 1 x 1, depth 32\n"),
            ("bytefold", "MemoryBlock", "GetStringZKR(offset as Integer, numBytes as Integer) as String",
             ["in:data.bin", "6", "5"], "world\n"),
            ("bytefold", "MemoryBlock", "FindStringZKR(srcOfs as Integer, maxBytes as Integer, target as String) as Integer",
             ["in:data.bin", "0", "12", "wor"], "6\n"),
            ("deepwell", "folderitem", "LogicalFileDataLengthZKR as double", ["data.bin"], "12\n"),
        ]
        for dll, cls, decl, args, want in cases:
            with self.subTest(decl=decl):
                rc, stdout, stderr = self.run_host(dll, cls, decl, *args)
                self.assertEqual((rc, stdout), (0, want), stderr)

    def test_class_instance_with_properties_set(self):
        rc, stdout, stderr = self.run_host("tessaly", "PictureSepiaZKR", "Run as boolean", "--set", "SourcePicture=in:small.png",
                                           "--set", "SepiaBlue=-300", "--out", "sepia.png")
        self.assertEqual(rc, 0, stderr)
        self.assertTrue(stdout.startswith("true\n"), stdout)
        self.assertIn("  SepiaBlue = -300\n  FactorRed = 0.299\n", stdout)
        w, h, rows = pictures.read_png("sepia.png")
        self.assertEqual((w, h), (5, 3))
        for y in range(3):
            for x in range(5):
                r, g, b = colour(x, y)
                grey = (r * 306 + g * 601 + b * 116) // 1024
                self.assertEqual(rows[y][x], (grey, grey, 0), (x, y))
        m = "Matrix(x as integer, y as integer) as double"
        rc, _, stderr = self.run_host("tessaly", "PictureMatrix3DZKR", "Run as boolean", "--set", "SourcePicture=in:small.png",
                                      "--assign", m, "2,0=1", "--assign", m, "1,1=1", "--assign", m, "0,2=1",
                                      "--out", "swapped.png")
        self.assertEqual(rc, 0, stderr)
        rows = pictures.read_png("swapped.png")[2]
        self.assertEqual(rows, [[colour(x, y)[::-1] for x in range(5)] for y in range(3)])
        for assign, why in ((["--assign", m, "2=1"], "one ARG per parameter"),
                            (["--assign", "Run as boolean", "=1"], "not an assignable method")):
            rc, _, stderr = self.run_host("tessaly", "PictureMatrix3DZKR", "Run as boolean", *assign)
            self.assertEqual(rc, 2)
            self.assertIn(why, stderr)
        rc, _, stderr = self.run_host("tessaly", "PictureSepiaZKR", "Run as boolean", "--set", "Sepia=1")
        self.assertEqual(rc, 2)
        self.assertIn("no writable property of that name", stderr)
        rc, stdout, stderr = self.run_host("tessaly", "PictureSepiaZKR", "Run as boolean", "--out", "none.png")
        self.assertEqual((rc, stdout.splitlines()[0]), (1, "false"))
        self.assertIn("DestinationPicture is nil", stderr)

    def test_member_without_result_writes_its_object(self):
        rc, _, stderr = self.run_host("bytefold", "MemoryBlock", "SwapBytes16ZKR(offset as Integer, numBytes as Integer)",
                                      "in:data.bin", "0", "4", "--out", "swapped.bin")
        self.assertEqual(rc, 0, stderr)
        with open("swapped.bin", "rb") as f:
            self.assertEqual(f.read(), b"ehllo world!")

    def test_failures_give_the_failure_value_and_one_reason(self):
        cases = [
            ("missing file", ["Picture", "Rotate90ZKR as picture", "in:missing.png"], 1, "nil\n",
             "missing.png: file not found"),
            ("not an image", ["Picture", "Rotate90ZKR as picture", "in:notimage.png"], 1, "nil\n",
             "notimage.png: not a picture"),
            ("missing file for a counted colour", ["Picture", "CountColorZKR(col as color) as integer", "in:missing.png",
                                                  "0"], 1, "-1\n", "file not found"),
            ("typo in the declaration", ["Picture", "Rotate9OZKR as picture", "in:small.png"], 1, "",
             "closest registered declarations:\n  Picture \"Rotate90ZKR as picture\""),
            ("declaration without its parameters", ["Picture", "InvertZKR as picture", "in:small.png"], 1, "",
             "Picture \"InvertZKR(left as integer,top as integer,width as integer,height as integer) as picture\""),
            ("unknown class", ["Pictures", "Rotate90ZKR as picture", "in:small.png"], 1, "",
             "no class or extension named Pictures (use \"global\" for global methods); the closest is Picture"),
            ("integer that is not one", ["Picture", "ScaleZKR(width as integer, height as integer, AntiAlias as boolean) as picture",
                                         "in:small.png", "6", "x", "true"], 2, "", "\"x\" is not an integer"),
            ("too few arguments", ["Picture", "CountColorZKR(col as color) as integer", "in:small.png"], 2, "",
             "takes 1 argument(s) after the object; 0 given"),
        ]
        for name, args, want_rc, want_out, reason in cases:
            with self.subTest(name):
                rc, stdout, stderr = self.run_host("tessaly", *args)
                self.assertEqual((rc, stdout), (want_rc, want_out), stderr)
                self.assertIn(reason, stderr)
                self.assertEqual(len([l for l in stderr.splitlines() if l.startswith("plughost:")]), 1, stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
