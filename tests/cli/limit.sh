# SPDX-License-Identifier: MIT
# needs: prlimit
# 999 streams when the process may open only a few files: the listing, the
# names and the contents stay as they are without a limit.
mkcontainer -e want c 999 1:999 0:500,2:499 3:999
title "no limit on open files, for the listing to compare with"
run with_stdout unlimited.out Quarnel c
rm c_*
for limit in 64:64 64:4096 6:6; do
  title "open files limited to $limit"
  run with_stdout limited.out prlimit --nofile=$limit Quarnel c
  if cmp -s limited.out unlimited.out; then echo "listing as without a limit"; else echo "listing differs"; fi
  streams c want
  rm -f c_*
done

title "not even one stream file can be opened"
# Leak checking, in a sanitized build, needs a descriptor of its own at exit.
ASAN_OPTIONS=detect_leaks=0 run prlimit --nofile=4:4 Quarnel c
streams c want
