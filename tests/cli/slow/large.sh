# A container larger than 4 GiB: two streams of 2.5 GiB each, in a sparse
# input whose slices are holes. Positions past 4 GiB must stay exact.
big=1342177280
mkcontainer -Z -e want c 2 $big,$big $big,$big 5,7
run Quarnel c
streams c want
rm c_*

title "the size diagnostic names a position past 4 GiB"
mkcontainer -Z c 2 $big,$big $big,$big 5,7 -z 2=99
# The stream files are thrown away: only the position matters here.
ln -s /dev/null c_000
ln -s /dev/null c_001
run Quarnel c
