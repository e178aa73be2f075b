#!/usr/bin/env bash
# Checks what reaches users: the installed files, the manual page, and the
# Debian package, which must carry the banner's version, declare the
# libraries the binary needs, and split the sample once unpacked.
# usage: check.sh BUILD_DIR SOURCE_DIR
set -eu
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

# cmake --install puts exactly the executable and its manual page in place.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
installed=$(cd "$scratch/prefix" && find . ! -type d | sort | tr '\n' ' ')
[ "$installed" = "./bin/Quarnel ./share/man/man1/Quarnel.1 " ] ||
  fail "cmake --install put in place: $installed"

# The manual page renders without a warning, with groff and with man.
page=$scratch/prefix/share/man/man1/Quarnel.1
groff -man -Tutf8 -ww -z "$page" 2>"$scratch/groff.err"
[ ! -s "$scratch/groff.err" ] || fail "groff warns: $(cat "$scratch/groff.err")"
MANWIDTH=80 man -l "$page" >"$scratch/page.txt" 2>"$scratch/man.err"
[ ! -s "$scratch/man.err" ] || fail "man warns: $(cat "$scratch/man.err")"
grep -q '^EXIT STATUS' "$scratch/page.txt" || fail "the rendered page has no EXIT STATUS"

# The package.
(cd "$build" && cpack -G DEB -B "$scratch/deb" >"$scratch/cpack.log" 2>&1) ||
  fail "cpack -G DEB failed: $(cat "$scratch/cpack.log")"
deb=$(ls "$scratch"/deb/*.deb)
banner=$("$build/Quarnel" 2>/dev/null | head -n 1)
version=$(dpkg-deb -f "$deb" Version)
[ "$banner" = "Quarnel $version" ] || fail "banner '$banner' but package version '$version'"
# Every library the binary loads is declared, by the package that owns it.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in $(objdump -p "$build/Quarnel" | awk '$1 == "NEEDED" {print $2}'); do
  path=$(readlink -f "$(ldd "$build/Quarnel" | awk -v l="$lib" '$1 == l {print $3}')")
  # With /usr merged, the package may list the library under either path.
  owner=$( (dpkg -S "$path" || dpkg -S "/usr$path" || dpkg -S "${path#/usr}") 2>/dev/null |
    cut -d: -f1 | head -n 1)
  case ", $depends" in *", $owner "* | *", $owner,"* | *", $owner") ;;
    *) fail "Depends '$depends' lacks $owner, which holds $lib" ;;
  esac
done
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort | tr '\n' ' ')
[ "$files" = "./usr/bin/Quarnel ./usr/share/man/man1/Quarnel.1 " ] || fail "the package holds: $files"

# Unpacked, the package's Quarnel splits the sample.
dpkg-deb -x "$deb" "$scratch/root"
cp "$source_dir/examples/sample.qrn" "$scratch/"
last=$("$scratch/root/usr/bin/Quarnel" "$scratch/sample.qrn" | tail -n 1)
[ "$last" = "Done!" ] || fail "the packaged Quarnel ended with '$last'"
echo "package check: $(basename "$deb"), Depends: $depends"
