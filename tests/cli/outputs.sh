# SPDX-License-Identifier: MIT
# needs: posix
# Stream files that cannot be created or written, and inputs that cannot seek.
mkcontainer -e want c 3 1,2,3

title "a stream file that cannot be created"
mkdir c_001
run Quarnel c
rmdir c_001
streams c want

# Root may write anywhere, so the run drops to an ordinary user first.
as_user() {
  if [ "$(id -u)" = 0 ]; then setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; else "$@"; fi
}
title "stream files in a directory that refuses new files"
# A copy of the tool in the scratch folder stays reachable for that user
# wherever the build lies.
copy_quarnel
mkdir closed
cp c closed/
chmod 555 closed
chmod 755 .
run as_user ./Quarnel closed/c
echo "closed holds: $(ls closed)"

# The stream files go beside the path as typed, so a symbolic link from a
# folder the user may write splits the same container there, and the
# closed folder stays as it was. The link is relative: that user may not
# enter the folders above this one.
title "the same container through a symbolic link from a writable folder"
mkdir split
chmod 777 split
ln -s ../closed/c split/c
run as_user ./Quarnel split/c
streams split/c want
echo "closed holds: $(ls closed)"
cmp -s closed/c c && echo "closed/c unchanged" || echo "closed/c changed"
chmod 755 closed

title "a stream file on a full device"
ln -s /dev/full c_001
run Quarnel c
rm c_001
streams c want

# The final check takes the streams one by one, each checked and then
# closed: stream 0's failed close comes before stream 1's wrong length.
title "a failed close is reported before a later stream's wrong length"
mkcontainer two 2 1,2 -t 1=5
ln -s /dev/full two_000
run Quarnel two
rm two_000

title "a stream file refusing a write during the copy"
mkcontainer -e wantbig big 2 1,3000000
ln -s /dev/full big_001
run Quarnel big
rm big_001
streams big wantbig

title "input from a FIFO"
mkfifo p
cat c >p &
run Quarnel p
wait
streams p want

title "a FIFO cannot seek to an offset"
cat c >p 2>/dev/null &
run Quarnel p 0
wait || true

title "standard output refusing a short listing"
run with_stdout /dev/full Quarnel c
title "standard output refusing a listing of 999 lines"
mkcontainer many 999 1:999
run with_stdout /dev/full Quarnel many
