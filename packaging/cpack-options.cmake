# SPDX-License-Identifier: MIT
# Read by cpack before each package it makes, and run by the target
# package_source, which gives the refusal without cpack. Its source package
# is refused: it would hold whatever lies in the source folder, build folders
# included, under the Debian package's prefix. The release source archive is
# the dist target's, exactly the tracked files.
if(CPACK_INSTALLED_DIRECTORIES)
  message(FATAL_ERROR "no source package from cpack: the release source archive is made by "
                      "cmake --build BUILD_DIR --target dist")
endif()
