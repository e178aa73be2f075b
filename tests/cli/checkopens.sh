# SPDX-License-Identifier: MIT
# needs: strace
# quarnel-check opens no file for writing, ever: every open it makes, as
# strace logs them, is for reading alone, on a whole container, a damaged
# one and a FIFO; and it writes only to its standard output and error.
mkcontainer c 2 3,4 5,0
head -c 170 c >cut
mkfifo p
# opens CMD...: runs the command under strace and prints each open and each
# write it made that is not a read-only open of the input or a write to
# descriptors 1 and 2, or "only read-only opens" where there is none. An
# open that failed opened nothing.
opens() {
  strace -f -qq -e signal=none -o trace.log -e trace=open,openat,openat2,creat,write,writev,pwrite64,pwritev \
    "$@" >/dev/null 2>&1 || true
  local found
  found=$(grep -vE '^[0-9]+ +(open|openat)\(.*O_RDONLY[,|)]' trace.log |
    grep -vE '^[0-9]+ +writev?\([12],' | grep -vE '= -1 E[A-Z]+ ' || true)
  echo "${found:-only read-only opens, writes to standard output and error alone}"
}
for input in c cut; do
  echo "## $input"
  echo "\$ quarnel-check --json $input: $(opens quarnel-check --json "$input")"
done
echo "## a FIFO"
cat c >p &
echo "\$ quarnel-check p: $(opens quarnel-check p)"
wait
