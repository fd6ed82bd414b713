#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, and the locales its tests pin.
# Does nothing when everything is already there.
set -euo pipefail

packages=(
  g++ clang cmake ninja-build ccache make pkg-config
  qt6-base-dev qt6-svg-dev qt6-translations-l10n libgl-dev
  libjpeg-dev libpng-dev zlib1g-dev libgif-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
  fonts-dejavu-core fonts-liberation xvfb xauth x11-utils xdotool locales clang-format
  poppler-utils
  openbox  # a real window manager: the smoke test checks the framed main window on small screens
  libx11-dev  # the whole-process first-picture tool polls the screen through Xlib
  desktop-file-utils appstream  # the install test validates the desktop entry and the metadata
  python3  # tests read the program's CSV back with Python's csv module
  python3-pandas  # tests check text files against pandas' own reading (with numpy, about 75 MB)
  dpkg-dev  # `make package`: the Debian package's dependencies come from dpkg-shlibdeps
  dbus-daemon dbus-bin at-spi2-core  # the accessibility tests run with a private accessibility bus
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Locales the tests pin; generated once.
wanted=(de_AT.UTF-8 de_DE.UTF-8 en_US.UTF-8)
have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf8/utf-8/')
need=0
for l in "${wanted[@]}"; do
  echo "$have" | grep -qx "$(echo "$l" | tr 'A-Z' 'a-z')" || need=1
done
if [ $need -eq 1 ]; then
  for l in "${wanted[@]}"; do
    grep -q "^$l UTF-8" /etc/locale.gen 2>/dev/null || echo "$l UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
  done
  as_root locale-gen >/dev/null
fi
