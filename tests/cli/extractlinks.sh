# SPDX-License-Identifier: MIT
# needs: posix stat
# One file under two names, through links, and the container under another:
# usage errors (exit status 2) before a byte is written, where the build
# can tell two names of one file by their file numbers.
mkcontainer -e want c 3 5,0,7 1,3000,0 0,2,70000

# One file under two names, and the container under another.
touch made
ln made hard
ln -s made soft
ln c c.hard
ln -s c c.soft
# Where the platform gives file numbers: on Windows only the texts of two
# names tell, and folder/../folder//f is not folder/f there.
mkdir folder
for args in "0:folder/f 1:folder/../folder//f" "0:made 1:hard" "0:made 1:soft" "0:hard 1:soft" "2:c.hard" "2:c.soft" "2:../work/c"; do
  title "two names of one file: $args"
  # shellcheck disable=SC2086
  run quarnel-extract c $args
  echo "made: $(size made) bytes"
done
rm -f made hard soft c.hard c.soft
# A link to a file not made yet: its name tells nothing until the file is
# there, so it is refused once the outputs are open, before a byte is
# written into them.
ln -s new soft
title "a file and a link to it, which does not exist yet"
run quarnel-extract c 0:new 1:soft
echo "new: $(size new) bytes"
rm -f new soft

