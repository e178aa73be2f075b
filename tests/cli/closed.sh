# SPDX-License-Identifier: MIT
# needs: posix guard
# Started without standard streams, the tool opens nothing on descriptors 0,
# 1 and 2: otherwise the input and the stream files would take them, and
# the listing or a report would land in a stream file.
mkcontainer -e want c 3 1,2,3
title "closed standard streams take no stream file"
run without_standard_streams Quarnel c
streams c want
title "closed standard streams: a report lands in no stream file"
mkcontainer -e wantbad bad 2 1,2 3,4 -t 1=5
run without_standard_streams Quarnel bad
streams bad wantbad
