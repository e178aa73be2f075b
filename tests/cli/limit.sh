# 999 streams when the process may open only a few files: the listing, the
# names and the contents stay as they are without a limit.
mkcontainer -e want c 999 1x999 0x500,2x499 3x999
Quarnel c >unlimited.out 2>&1
rm c_*
for limit in 64:64 64:4096 6:6; do
  title "open files limited to $limit"
  prlimit --nofile=$limit Quarnel c >limited.out 2>limited.err
  echo "[exit $?]"
  cmp -s limited.out unlimited.out && echo "listing as without a limit"
  cat limited.err
  streams c want
  rm -f c_*
done

title "not even one stream file can be opened"
# Leak checking, in a sanitized build, needs a descriptor of its own at exit.
ASAN_OPTIONS=detect_leaks=0 run prlimit --nofile=4:4 Quarnel c
streams c want
