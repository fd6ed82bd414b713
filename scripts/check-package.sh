#!/usr/bin/env bash
# Builds the Debian package and checks it as a user's system takes it: installed with dpkg (its
# dependencies already met), the program run from /usr/bin without a display, the desktop's files in
# place, then removed with nothing of it left. Needs root (or sudo); changes the system while it runs.
#   scripts/check-package.sh [build folder]
set -euo pipefail
build=${1:-build}
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

make -s package BUILD="$build"
deb=$(ls -t "$build"/kalmoran_*.deb | head -n 1)
echo "package: $deb"
dpkg-deb -f "$deb" Package Version Depends Recommends Section
if dpkg-query -W -f='${Status}' kalmoran 2>/dev/null | grep -q 'install ok installed'; then
  echo "kalmoran is installed already; remove it first" >&2
  exit 1
fi

as_root dpkg -i "$deb"
trap 'as_root dpkg -r kalmoran >/dev/null 2>&1 || true' EXIT
files=$(dpkg -L kalmoran)
for f in /usr/bin/kalmoran /usr/share/applications/com.tovrin.Kalmoran.desktop \
  /usr/share/metainfo/com.tovrin.Kalmoran.metainfo.xml /usr/share/mime/packages/com.tovrin.Kalmoran.xml \
  /usr/share/icons/hicolor/48x48/apps/com.tovrin.Kalmoran.png /usr/share/man/man1/kalmoran.1.gz /usr/share/man/de/man1/kalmoran.1.gz; do
  [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }
done
# The system's MIME database learnt the types from the package's trigger.
grep -q '^application/x-tovrin-kmd:\*\.kmd$' /usr/share/mime/globs || { echo "MIME types not registered" >&2; exit 1; }

work=$(mktemp -d)
"$build"/tools/tvr_demo_recordings "$work" >/dev/null
(cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" LC_ALL=C.UTF-8 kalmoran --version &&
  env -i PATH=/usr/bin:/bin HOME="$work" LC_ALL=C.UTF-8 kalmoran --export-csv out.csv --picture out.png \
    --report out.pdf demo-1.kmd && ls -l out.csv out.png out.pdf)
rm -rf "$work"

as_root dpkg -r kalmoran
trap - EXIT
left=0
for f in $files; do
  if [ -f "$f" ]; then
    echo "left behind: $f" >&2
    left=1
  fi
done
[ $left -eq 0 ] && echo "installed, ran and removed cleanly"
exit $left
