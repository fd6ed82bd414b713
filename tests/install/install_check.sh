#!/usr/bin/env bash
# Installs the build into a fresh prefix, as `cmake --install` does for a user, checks that every file a
# desktop and `man` look for is in its place and passes the desktop's own validators, and runs the
# installed program as a script would: from another folder, without a display, with a home of its own.
#   install_check.sh <build folder> <tvr_demo_recordings>
set -u
build=$1
demo_tool=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/install-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

prefix=$work/prefix
# --strip as `make install` does it: what users install is what runs here.
env -u DESTDIR cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  fail "cmake --install"
}

app=com.tovrin.Kalmoran
for file in bin/kalmoran share/applications/$app.desktop share/metainfo/$app.metainfo.xml \
  share/mime/packages/$app.xml share/icons/hicolor/scalable/apps/$app.svg share/man/man1/kalmoran.1.gz share/man/de/man1/kalmoran.1.gz; do
  [ -f "$prefix/$file" ] || fail "missing $file"
done
# Each icon is a PNG of the size its folder names (width and height from the PNG header).
for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$app.png
  if [ ! -f "$png" ]; then
    fail "missing icon ${size}x${size}"
    continue
  fi
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "icon ${size}x${size} measures $dims"
done

# The validators of the desktop and of software centres.
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/$app.desktop" || fail "desktop-file-validate"
else
  fail "desktop-file-validate is not installed (scripts/install-deps.sh)"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/$app.metainfo.xml" >"$work/appstream.log" 2>&1 || {
    cat "$work/appstream.log"
    fail "appstreamcli validate"
  }
else
  fail "appstreamcli is not installed (scripts/install-deps.sh)"
fi
# The MIME database built from the installed types knows all three, and the desktop entry opens them.
if command -v update-mime-database >/dev/null; then
  update-mime-database "$prefix/share/mime" >/dev/null 2>&1 || fail "update-mime-database"
  for ext in kmd tvd qyr; do
    grep -q "^application/x-tovrin-$ext:\*\.$ext$" "$prefix/share/mime/globs" || fail "no glob for .$ext"
    grep -q "application/x-tovrin-$ext;" "$prefix/share/applications/$app.desktop" || fail "entry lacks .$ext"
  done
fi
# Both manual pages render without a warning, and each reads in its language.
for page in man1 de/man1; do
  file=$prefix/share/man/$page/kalmoran.1.gz
  [ -f "$file" ] || continue
  warnings=$(zcat "$file" | groff -k -man -Tutf8 -ww -z 2>&1) || fail "groff on $page"
  [ -z "$warnings" ] && continue
  fail "the manual page $page warns: $warnings"
done
if command -v man >/dev/null; then
  man -l "$prefix/share/man/man1/kalmoran.1.gz" 2>/dev/null | grep -q -- "--export-csv" || fail "man page"
  german=$(LC_ALL=de_DE.UTF-8 MANWIDTH=200 man --nh -l "$prefix/share/man/de/man1/kalmoran.1.gz" 2>/dev/null)
  for text in BESCHREIBUNG --export-csv --only-displayed Standardausgabe; do
    grep -q -- "$text" <<<"$german" || fail "the German manual page lacks $text"
  done
  # man finds the German page for a German user, the English one otherwise.
  for locale in de_DE.UTF-8 en_US.UTF-8; do
    want=DESCRIPTION
    [ $locale = de_DE.UTF-8 ] && want=BESCHREIBUNG
    shown=$(env LC_ALL=$locale LANGUAGE= MANWIDTH=200 MANPATH="$prefix/share/man" man kalmoran 2>/dev/null)
    grep -q "$want" <<<"$shown" || fail "man kalmoran with $locale shows no $want"
  done
fi

# Nothing of the build tree is needed at run time.
if readelf -d "$prefix/bin/kalmoran" | grep -Eq 'RPATH|RUNPATH'; then fail "the program carries a library path"; fi
if ldd "$prefix/bin/kalmoran" | grep -q "$build"; then fail "the program loads a library of the build"; fi

# The installed program as a script runs it: another folder, no display, a private home.
run=$work/run
mkdir -p "$run/home" "$run/data"
"$demo_tool" "$run/data" >/dev/null || fail "demo recordings"
cd "$run" || exit 1
installed() {
  env -i PATH=/usr/bin:/bin HOME="$run/home" LC_ALL=en_US.UTF-8 TVR_SKIP_DESKTOP_TOOLS=1 "$prefix/bin/kalmoran" "$@"
}
version=$(installed --version) || fail "--version exit status"
[ "$version" = "Kalmoran - Reader 2.77" ] || fail "--version printed '$version'"
installed --export-csv out.csv --layout relative --separator comma --decimals 1 --channel Rampe \
  data/demo-1.kmd 2>"$work/stderr" || fail "--export-csv exit status: $(cat "$work/stderr")"
[ -s "$work/stderr" ] && fail "--export-csv wrote to stderr: $(cat "$work/stderr")"
# Read back by Python's csv module: the name row holds the one channel, the rows its ramp of 0.1 % steps
# per millisecond from 0 (the recording's first row).
python3 - out.csv <<'PY' || fail "the installed program's CSV"
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))
names = next(r for r in rows if "Rampe" in r)
assert names[1:] == ["Rampe"], names
def number(text):
    try:
        return float(text)
    except ValueError:
        return None
data = [r for r in rows if r and number(r[0]) is not None]
assert len(data) == 20000, len(data)
assert data[0] == ["0.0", "0.0"] and data[100] == ["0.1", "2.0"], (data[0], data[100])
PY
[ -d "$run/home/.local/share/applications" ] && fail "a run without a window registered file types"

# The program's display settings (settings.kmd) in the installed data folder give a recording without
# settings of its own its look: here the background colour of its picture. The bytes are laid out here.
python3 - "$run/plain.kmd" "$run/look.kmd" <<'PY' || fail "writing the settings files"
import struct, sys
def block(kind, payload):
    return struct.pack("<BH", kind, len(payload)) + payload
def text(s):
    return struct.pack("<B", len(s)) + s
header = struct.pack("<HH", 0, 0) + text(b"Volt") + text(b"Test") + text(b"") + text(b"s") + text(b"V")
header += text(b"") + struct.pack("<IBBBddd", 0, 0, 5, 0, 45000.5, 0.5, 0.0)
data = struct.pack("<BBH", 34, 0, 8 * 40) + b"".join(struct.pack("<d", i % 7) for i in range(40))
open(sys.argv[1], "wb").write(b"TOVRIN-TVD" + block(106, header) + data)
window = struct.pack("<IIIIIIHHHHH", 0x00405060, 2, 3, 4, 5, 6, 7, 8, 3, 91, 26)
window += struct.pack("<BBBBBBBBBHHHBB", 2, 6, 1, 3, 2, 0, 1, 1, 0, 4, 5, 1, 7, 1) + text(b"Time")
open(sys.argv[2], "wb").write(b"TOVRIN-TVD" + block(105, window))
PY
installed --picture plain.svg --size 320x200 plain.kmd || fail "--picture without settings.kmd"
grep -qi "#605040" plain.svg && fail "the settings' background without settings.kmd"
mkdir -p "$prefix/share/kalmoran"
cp look.kmd "$prefix/share/kalmoran/settings.kmd"
installed --picture look.svg --size 320x200 plain.kmd || fail "--picture with settings.kmd"
grep -qi "#605040" look.svg || fail "the installed settings.kmd was not read"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "installed and ran from $prefix"
