# SPDX-License-Identifier: MIT
# quarnel-extract's refusals: each usage error ends with exit status 2 and
# its reason, and creates no output. A stream the container lacks is said
# once the table is read, so a fault before it (a cut header) comes first,
# with exit status 1. An output that cannot be created is a fault of the
# run, reported with its name, exit status 1. Each row: its title, then the
# arguments (as the shell reads them); c is a container of three streams,
# cut its first 40 bytes, wrong one whose table is whole and whose first
# chunk is not of type 3. After each run, the files it made are listed.
mkcontainer c 3 5,0,7 1,30,0 0,2,9
head -c 40 c >cut
mkcontainer wrong 3 5,1,7 -y 0=2
touch existing
while IFS='|' read -r what args; do
  [ -n "$what" ] || continue
  title "$what"
  eval "set -- $args"
  run quarnel-extract "$@"
  made=$(find . -type f ! -name c ! -name cut ! -name wrong ! -name existing | sort | paste -sd ' ' -)
  echo "files made: ${made:-none}"
  rm -f -- $made
  : >existing
done <<'TABLE'
no container|
no stream|c
an index that is a letter|c x
an index followed by a letter|c 1x
an empty index|c ''
a file without an index|c :f
an index with an empty file|c 1:
a negative index|c -1:f
two streams to standard output|c 0 1
two streams to standard output, one as INDEX:-|c 0:- 1:f 2
one new file named twice|c 0:f 1:f
one new file named twice, the second in the ./ form|c 0:f 1:./f
one file that exists named twice, in the ./ form|c 0:existing 2:./existing
the container named as an output|c 1:c
the container named as an output, in the ./ form|c 1:./c
a stream asked for twice|c 0:f 0:g
a stream asked for twice, once with a leading zero|c 1:f 01:g
a stream asked for twice, to standard output and a file|c 2 2:g
an unknown option|--bogus c 0:f
--offset without its value|c 0:f --offset
--offset with an empty value after =|--offset= c 0:f
an index past the container's three streams|c 0:f 3:g
indices past any container, each said once|c 1000:f 2000:g
an index past the container's streams, the table whole but a chunk wrong|wrong 7:f
an index past the container's streams, its header cut|cut 3:f
indices past any container, its header cut|cut 1000:f 2000:g
a container that does not exist|missing 0:f
an output in a folder that does not exist|c 0:f 1:nowhere/g
TABLE
