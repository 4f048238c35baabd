"""The mp3enc Python package: ctypes over the shared library built in this
repository, with it and the command line inside the package.

    cmake --preset native && cmake --build --preset native
    pip install ./python

MP3ENC_BUILD_DIR names another build folder (default: build/native beside
this folder).  Needs only Debian's python3-setuptools (and python3-numpy
for arrays); nothing is fetched.
"""
import os
import re
import shutil

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(mp3enc VERSION ([0-9.]+)", f.read()).group(1)


class BuildWithLibrary(build_py):
    """Copies libmp3enc.so.0 and the mp3enc program from the build folder
    into the package."""

    def run(self):
        super().run()
        build = os.environ.get("MP3ENC_BUILD_DIR", os.path.join(ROOT, "build", "native"))
        files = {"libmp3enc.so.0": os.path.join(build, "lib", "libmp3enc.so.0"),
                 "mp3enc": os.path.join(build, "apps", "mp3enc")}
        dest = os.path.join(self.build_lib, "mp3enc")
        for name, path in files.items():
            if not os.path.isfile(path):
                raise SystemExit(f"mp3enc: {path} not found: build the library first "
                                 "(cmake --preset native && cmake --build --preset native) "
                                 "or name the build folder in MP3ENC_BUILD_DIR")
            shutil.copy2(os.path.realpath(path), os.path.join(dest, name))


setup(
    name="mp3enc",
    version=version(),
    description="Fixed-point MPEG-1 Layer III encoder: lameenc-style Encoder, numpy arrays, complete files",
    packages=["mp3enc"],
    python_requires=">=3.9",
    cmdclass={"build_py": BuildWithLibrary},
    zip_safe=False,
)
