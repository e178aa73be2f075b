# The banner comes first, then the usage report, whatever the arguments.
run Quarnel
run Quarnel a b c
