# SPDX-License-Identifier: MIT
# Input paths that only Unicode can name: blanks, Greek and CJK letters, a
# character outside the Basic Multilingual Plane, and letters that Western
# code pages do have. Each splits into stream files beside it, named after
# the path as typed, and the listing shows the path in UTF-8. On Windows the
# narrow C runtime sees such names only through a UTF-8 process code page;
# under Wine the host's locale must be UTF-8 too (the toolchain files set
# it), so that Unix file names map to Unicode.
mkcontainer -e want c 3 1,2,3 4,0,5
paths=(
  "a b/Ωmega 日本.qrn"
  "a b/données été.qrn"
  "𝄞 κλειδί/音楽 𝄞.qrn"
)
for path in "${paths[@]}"; do
  title "the input path $path"
  mkdir -p "$(dirname "$path")"
  cp c "$path"
  run Quarnel "$path"
  streams "$path" want
  # Nothing else was made beside it, under a name spelt otherwise.
  echo "its folder holds:"
  printf '  %s\n' "$(dirname "$path")"/*
  rm -rf "$(dirname "$path")"
done
