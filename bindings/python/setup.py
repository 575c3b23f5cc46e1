"""Puts the C library beside the module as it is built: the one named by
MORVANE_SNAP_LIBRARY, or one built here from ../c with CMake. The wheel holds
no Python extension, so it serves every Python 3 of its platform."""

import os
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from wheel.bdist_wheel import bdist_wheel

HERE = os.path.dirname(os.path.abspath(__file__))
LIBRARY = "libmorvanesnap.so.1"


def built_library(build_temp):
    given = os.environ.get("MORVANE_SNAP_LIBRARY")
    if given:
        if not os.path.isfile(given):
            raise SystemExit("MORVANE_SNAP_LIBRARY names no file: " + given)
        return given
    source = os.path.join(HERE, "..", "c")
    if not os.path.isfile(os.path.join(source, "CMakeLists.txt")):
        raise SystemExit("the library's sources (../c) are not beside this folder: build from the source tree, "
                         "or name a built library in MORVANE_SNAP_LIBRARY")
    tree = os.path.join(build_temp, "morvanesnap-library")
    subprocess.check_call(["cmake", "-S", source, "-B", tree, "-DCMAKE_BUILD_TYPE=Release"])
    subprocess.check_call(["cmake", "--build", tree, "--target", "morvanesnap", "-j", str(os.cpu_count() or 2)])
    return os.path.join(tree, LIBRARY)


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        build_temp = self.get_finalized_command("build").build_temp
        os.makedirs(build_temp, exist_ok=True)
        destination = os.path.join(self.build_lib, "morvanesnap", LIBRARY)
        shutil.copyfile(built_library(os.path.abspath(build_temp)), destination)


class PlatformWheel(bdist_wheel):
    def finalize_options(self):
        super().finalize_options()
        self.root_is_pure = False

    def get_tag(self):
        return ("py3", "none", super().get_tag()[2])


setup(cmdclass={"build_py": BuildWithLibrary, "bdist_wheel": PlatformWheel})
