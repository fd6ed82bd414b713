#!/usr/bin/env bash
# Builds the Debian package as `make package` does and takes it as a user's system takes it, with dpkg
# itself, but in a root folder of its own so that the machine's packages stay as they are: dpkg -i against
# this system's installed packages (dpkg checks the dependencies), the program run from there without a
# display, then dpkg -r with nothing of it left. The dependencies are checked against what the program
# really loads: each library it links and the Qt plugins it starts with come from a package it depends on,
# and Qt's German texts from one it depends on or recommends.
#   package_check.sh <build folder> <tvr_demo_recordings> <Qt plugin folder> <Qt translations folder>
set -u
build=$1
demo_tool=$2
qt_plugins=$3
qt_translations=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/package-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in cpack dpkg dpkg-deb dpkg-query dpkg-shlibdeps readelf ldd python3; do
  command -v $tool >/dev/null || {
    echo "FAIL: $tool is not installed (scripts/install-deps.sh)"
    exit 1
  }
done

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
}
deb=$(ls "$work"/pkg/kalmoran_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || {
  echo "FAIL: cpack wrote no package"
  exit 1
}
field() { dpkg-deb -f "$deb" "$1"; }
# The package names a field lists ("a (>= 1), b | c" -> a b c).
names() { tr ',|' '\n\n' | sed -e 's/(.*)//' -e 's/:.*//' -e 's/[[:space:]]//g' | grep -v '^$'; }
depends=$(field Depends | names)
recommends=$(field Recommends | names)
[ "$(field Package)" = kalmoran ] || fail "package name $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"

# The program inside the package.
mkdir -p "$work/content"
dpkg-deb -x "$deb" "$work/content"
program=$work/content/usr/bin/kalmoran
[ -x "$program" ] || fail "no /usr/bin/kalmoran in the package"

# Every library the program links, and the Qt plugins a window and a run without one load, come from a
# package the program depends on.
# dpkg -S reads the whole database of installed files at every call (seconds apiece on a busy machine): the
# owners of every path asked for are looked up in one call, then read from the table.
declare -A owners=()
look_up_owners() {
  local line package path
  while IFS= read -r line; do
    package=${line%%: /*}
    path=${line#"$package": }
    package=${package%%:*}
    package=${package%%,*}
    [ -n "${owners[$path]:-}" ] || owners[$path]=$package
  done < <(dpkg -S "$@" 2>/dev/null)
}
owner() { echo "${owners[$1]:-}"; }
# (The libraries those need are their packages' dependencies.)
needs=()
linked=$(ldd "$program")
for lib in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  path=$(awk -v lib="$lib" '$1 == lib && $2 == "=>" {print $3}' <<<"$linked")
  [ -z "$path" ] && path=$(awk -v lib="$lib" 'index($1, "/" lib) {print $1}' <<<"$linked")
  if [ -z "$path" ]; then fail "ldd does not find $lib"; else needs+=("$lib=$path"); fi
done
[ ${#needs[@]} -ge 5 ] || fail "the program links only ${#needs[@]} libraries"
for plugin in platforms/libqoffscreen.so platforms/libqxcb.so iconengines/libqsvgicon.so; do
  needs+=("$plugin=$qt_plugins/$plugin")
done
asked=()
for need in "${needs[@]}"; do
  path=${need#*=}
  asked+=("$path" "$(readlink -f "$path")" "/usr$path")
done
german=$qt_translations/qtbase_de.qm
asked+=("$german")
look_up_owners "${asked[@]}"
for need in "${needs[@]}"; do
  path=${need#*=}
  # A library found through a link in /lib belongs to the package of /usr/lib (merged /usr).
  package=$(owner "$path")
  [ -z "$package" ] && package=$(owner "$(readlink -f "$path")")
  [ -z "$package" ] && package=$(owner "/usr$path")
  if [ -z "$package" ]; then
    fail "no package owns ${need%%=*} ($path)"
  elif ! grep -qx "$package" <<<"$depends"; then
    fail "${need%%=*} comes from $package, which the package does not depend on"
  fi
done
if [ -f "$german" ]; then
  package=$(owner "$german")
  grep -qx "$package" <<<"$depends"$'\n'"$recommends" || fail "Qt's German texts ($package) not recommended"
else
  fail "no $german (scripts/install-deps.sh)"
fi

# A dpkg database of its own that knows the packages the program depends on as this system has them
# installed, so that dpkg -i checks the dependencies as it would here.
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
: >"$admin/available"
: >"$admin/status"
for package in $depends; do
  dpkg-query -s "$package" >>"$admin/status" 2>/dev/null || continue
  echo >>"$admin/status"
  # None of its files is in this root.
  : >"$admin/info/$(dpkg-query -W -f='${binary:Package}' "$package").list"
done
# The root is thrown away after the check: its files need not reach the disk before dpkg goes on.
in_root() {
  env PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work" \
    dpkg --root="$root" --force-not-root --force-unsafe-io --log=/dev/null "$@"
}
in_root -i "$deb" >"$work/dpkg-i.log" 2>&1 || {
  cat "$work/dpkg-i.log"
  fail "dpkg -i"
}
grep -i "warning\|error" "$work/dpkg-i.log" && fail "dpkg -i warned"
[ "$(dpkg-query --admindir="$admin" -W -f='${Status}' kalmoran 2>/dev/null)" = "install ok installed" ] ||
  fail "kalmoran is not installed after dpkg -i"
files=$(dpkg-query --admindir="$admin" -L kalmoran)
for f in /usr/bin/kalmoran /usr/share/applications/com.tovrin.Kalmoran.desktop \
  /usr/share/metainfo/com.tovrin.Kalmoran.metainfo.xml /usr/share/mime/packages/com.tovrin.Kalmoran.xml \
  /usr/share/icons/hicolor/48x48/apps/com.tovrin.Kalmoran.png /usr/share/man/man1/kalmoran.1.gz \
  /usr/share/man/de/man1/kalmoran.1.gz; do
  grep -qx "$f" <<<"$files" && [ -f "$root$f" ] || fail "the package did not install $f"
done

# The installed program as a script runs it: no display, a home of its own.
run=$work/run
mkdir -p "$run/home"
"$demo_tool" "$run" >/dev/null || fail "demo recordings"
installed() { (cd "$run" && env -i PATH=/usr/bin:/bin HOME="$run/home" LC_ALL=C.UTF-8 "$root/usr/bin/kalmoran" "$@"); }
[ "$(installed --version)" = "Kalmoran - Reader $(field Version)" ] || fail "--version is not the package's"
installed --export-csv out.csv --layout relative --separator comma --decimals 1 --channel Rampe demo-1.kmd ||
  fail "--export-csv"
python3 - "$run/out.csv" <<'PY' || fail "the packaged program's CSV"
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))
data = [r for r in rows if len(r) == 2 and r[0].replace(".", "", 1).isdigit()]
assert len(data) == 20000 and data[100] == ["0.1", "2.0"], (len(data), data[100:101])
PY

# Removed, nothing of it is left: no file, no folder of its own, no entry in the database.
in_root -r kalmoran >"$work/dpkg-r.log" 2>&1 || {
  cat "$work/dpkg-r.log"
  fail "dpkg -r"
}
grep -i "warning\|error" "$work/dpkg-r.log" && fail "dpkg -r warned"
status=$(dpkg-query --admindir="$admin" -W -f='${Status}' kalmoran 2>/dev/null)
[ -z "$status" ] || [ "$status" = "unknown ok not-installed" ] || [ "$status" = "deinstall ok not-installed" ] ||
  fail "after dpkg -r the package is '$status'"
left=$(cd "$root" && find . -mindepth 1 -path ./var -prune -o -print)
[ -z "$left" ] || fail "left behind: $left"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "$(basename "$deb") installed, ran and was removed cleanly; depends on: $(tr '\n' ' ' <<<"$depends")"
