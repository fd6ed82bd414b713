#!/usr/bin/env bash
# Makes the README's screenshot: the program on the first demo recording, English, every pane of the View
# menu switched on, under a 1280 x 800 virtual display, grabbed from outside into docs/screenshot.png.
# Needs the program, the demo generator and the screen grabber built (make test builds them all).
#   scripts/screenshot.sh [build folder]
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tvr-screenshot-XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ "${SCREENSHOT_INSIDE:-}" = 1 ]; then
  "$program" "$recording" &
  pid=$!
  for _ in $(seq 150); do
    [ "$(xdotool search --name "demo-1.kmd - Kalmoran" 2>/dev/null | head -n 1)" != "" ] && break
    sleep 0.2
  done
  sleep 1
  "$grabber" "$shot" >/dev/null
  kill -TERM "$pid"
  wait "$pid"
  exit 0
fi

mkdir -p "$work/rec" "$work/home/config/Tovrin" "$work/home/data" "$root/docs"
"$build/tools/tvr_demo_recordings" "$work/rec"
# A home that has seen the first start and today's splash screen.
cat > "$work/home/config/Tovrin/registry.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Tovrin\\Kalmoran\\Association]
"IniReader"="1"

[HKEY_CURRENT_USER\\Software\\Tovrin\\Kalmoran\\Options\\SETTINGS]
"Language"="English"
"ShowTitle"=dword:00000001
"ShowChTree"=dword:00000001
"ShowValues"=dword:00000001
"ShowVariables"=dword:00000001
"ShowComment"=dword:00000001

[HKEY_CURRENT_USER\\Software\\Tovrin\\Kalmoran\\ReaderSplash\\SplashDate]
"Day"="$(date +%-d)"
"Month"="$(date +%-m)"
"Year"="$(date +%Y)"
REG
HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
  LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 LANGUAGE= TVR_SKIP_DESKTOP_TOOLS=1 QT_QPA_PLATFORM=xcb \
  SCREENSHOT_INSIDE=1 program="$root/$build/app/kalmoran" recording="$work/rec/demo-1.kmd" \
  grabber="$root/$build/tools/tvr_screen_grab" shot="$root/docs/screenshot.png" \
  xvfb-run -a -s "-screen 0 1280x800x24" bash "$0"
echo "wrote docs/screenshot.png"
