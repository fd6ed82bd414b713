#!/usr/bin/env bash
# Runs a test program as a screen reader's user runs the program: on a virtual X display of its own, with
# an accessibility bus that the program's accessibility bridge joins at once, so that the program sends
# what a screen reader hears. Call it inside a private session bus:
#   dbus-run-session -- bash with_accessibility_bus.sh <program> [arguments]
set -u
tmp=$(mktemp -d)
trap 'kill "${launcher:-}" "${xvfb:-}" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"' EXIT
# A display number nobody uses: the server picks it and writes it down.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
display=$(head -n 1 "$tmp/display")
[ -n "$display" ] || { echo "no virtual display" >&2; exit 1; }
launcher_path=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher_path" ] || launcher_path=/usr/lib/at-spi2-core/at-spi-bus-launcher
"$launcher_path" --launch-immediately >/dev/null 2>&1 &
launcher=$!
# The bus announces itself on the session bus; the bridge asks there for it.
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
  sleep 0.1
done
DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$@"
