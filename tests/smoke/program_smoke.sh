#!/usr/bin/env bash
# Starts the real program on a recording under a virtual X display, the way a user would, and checks it from
# outside: the window title, the recording's curve colours across the chart, the menu's language (its access
# keys open a menu or not), a normal end on SIGTERM with exit code 0 and the options written. Once for a
# German and once for an English user, each with a private home that has seen the first start and today's
# splash screen. Then on two screens smaller than the window's first size: the whole window on the screen;
# under a window manager on three laptop-sized screens: the whole frame on the screen; and SIGTERM while a
# start-up message stands, also the one about a pipe given as the recording; SIGTERM, SIGINT and SIGHUP
# alike, also while the close's Save As chooser stands.
#   program_smoke.sh <kalmoran> <tvr_demo_recordings> <tvr_screen_grab> <tvr_picture_colours>
set -u

# SIGTERM (or the signal given second) to the program, SIGKILL by its pid when it has not ended within 60 s
# ("hung=1"); prints its exit code ("exit=N").
end_program() {
  local pid=$1 signal=${2:-TERM}
  kill -"$signal" "$pid" 2>/dev/null
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    echo "hung=1"
  fi
  wait "$pid"
  echo "exit=$?"
}
# Waits until the program's visible main window names the loaded recording; sets `window`.
wait_for_loaded() {
  local pid=$1 title=""
  window=""
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name "Kalmoran - Reader" 2>/dev/null | head -n 1)
    [ -n "$window" ] && title=$(xdotool getwindowname "$window" 2>/dev/null)
    [ "$title" = "$expected_title" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
}

# Runs inside the virtual display: start, look, press keys, end. Prints "key=value" lines.
inside_display() {
  local pid window title="" visible_before
  "$program" "$recording" &
  pid=$!
  # The title names the file once it is loaded.
  for _ in $(seq 300); do
    window=$(xdotool search --name "Kalmoran - Reader" 2>/dev/null | head -n 1)
    if [ -n "$window" ]; then
      title=$(xdotool getwindowname "$window" 2>/dev/null)
      [ "$title" = "$expected_title" ] && break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "title=$title"
  # The picture of the screen, taken from outside the program, until the demo's curves (magenta, orange,
  # teal and the valve's dark red and green) show across the chart, or a few seconds have passed.
  local grab="" colours="" spread
  for _ in $(seq 20); do
    grab=$("$grabber" "$shot" 2>/dev/null)
    colours=$("$colour_tool" "$shot" $curve_colours 2>/dev/null | tr '\n' ' ')
    spread=$(echo "$colours" | LC_ALL=C awk -v min="$min_spread" '{ ok = NF > 0; for (i = 1; i <= NF; ++i) { split($i, p, "="); if (p[2] + 0 < min) ok = 0 } print ok }')
    [ "$spread" = 1 ] && break
    sleep 0.3
  done
  echo "grab=$grab"
  echo "colours=$colours"
  echo "spread=$spread"
  if [ -n "${window:-}" ]; then
    timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null
    sleep 0.3
    for key in d f; do
      visible_before=$(xdotool search --onlyvisible --class kalmoran 2>/dev/null | wc -l)
      xdotool key "alt+$key"
      sleep 0.6
      echo "menu_$key=$(( $(xdotool search --onlyvisible --class kalmoran 2>/dev/null | wc -l) > visible_before ))"
      xdotool key Escape
      sleep 0.3
    done
  fi
  end_program "$pid"
}
# Runs inside a small virtual display: start, wait for the loaded recording, print the window's place and
# size as the window system has it ("window=X Y W H"), end.
inside_small_display() {
  local pid
  "$program" "$recording" &
  pid=$!
  wait_for_loaded "$pid"
  sleep 0.5
  if [ -n "$window" ]; then
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
    echo "window=$X $Y $WIDTH $HEIGHT"
  fi
  end_program "$pid"
}
# Runs inside a small virtual display with a window manager: start it, start the program, wait for the
# loaded recording and the window manager's frame, and print the whole frame's place and size as the window
# system has it ("frame=X Y W H", client geometry plus _NET_FRAME_EXTENTS), then end.
inside_window_manager() {
  local wm pid extents=""
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  # The window manager is up when it announces itself on the root window; on a loaded machine that can take
  # many seconds, and a window mapped before it is up may never be framed.
  local wm_up=0
  for _ in $(seq 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { wm_up=1; break; }
    sleep 0.1
  done
  echo "wm_up=$wm_up"
  "$program" "$recording" &
  pid=$!
  wait_for_loaded "$pid"
  echo "window=$window"
  # The frame settles after the window manager has framed the window and the program has fitted it again:
  # read it until two reads a second apart agree.
  local frame="" previous=""
  for _ in $(seq 40); do
    [ -n "$window" ] || break
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    eval "$(xwininfo -id "$window" 2>/dev/null | LC_ALL=C awk -F: '
      /Absolute upper-left X/ { print "ax=" $2+0 } /Absolute upper-left Y/ { print "ay=" $2+0 }
      /^ *Width/ { print "aw=" $2+0 } /^ *Height/ { print "ah=" $2+0 }')"
    if [ -n "$extents" ]; then
      IFS=, read -r left right top bottom <<<"$extents"
      frame="$((ax - left)) $((ay - top)) $((aw + left + right)) $((ah + top + bottom))"
      [ "$frame" = "$previous" ] && break
      previous=$frame
    fi
    sleep 1
  done
  echo "extents=$extents"
  echo "frame=$frame"
  end_program "$pid"
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
}
# Runs inside a virtual display: start the program on a damaged recording, wait for the message about it,
# send SIGTERM while it stands and print how the program ended.
inside_startup_message() {
  local pid boxes=0
  # Named as a shell's '*' names it: relative to the working folder, whatever its first character.
  cd "$(dirname "$damaged")" || exit 1
  # A file-size limit (in 512-byte blocks) smaller than the options written at the end.
  [ -n "${file_limit:-}" ] && ulimit -f "$file_limit"
  "$program" "$(basename "$damaged")" &
  pid=$!
  # The message box is a second window of the program beside the main window.
  for _ in $(seq 150); do
    boxes=$(xdotool search --onlyvisible --class kalmoran 2>/dev/null | while read -r w; do
      xdotool getwindowname "$w" 2>/dev/null; echo; done | grep -v -c -e "Kalmoran - Reader" -e '^$')
    [ "$boxes" -gt 0 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "message=$boxes"
  end_program "$pid"
}
# The visible windows of the program other than the main window, by title, one a line.
other_windows() {
  xdotool search --onlyvisible --class kalmoran 2>/dev/null | while read -r w; do
    xdotool getwindowname "$w" 2>/dev/null; echo; done | grep -v -e "Kalmoran - Reader" -e '^$'
}
# Waits until a visible window of the program is titled `$1`; prints "NAME=1" when it came, else "NAME=0".
wait_for_window() {
  local title=$1 name=$2 pid=$3
  for _ in $(seq 100); do
    if other_windows | grep -qx "$title"; then echo "$name=1"; return; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "$name=0"
}
# Runs inside a virtual display: the program without a recording, a word typed into its comment pane
# (the new document's panes are editable), File > Quit, Yes to saving the changes, and `signal` sent
# while the Save As chooser stands.
inside_close_chooser() {
  local pid window=""
  "$program" &
  pid=$!
  for _ in $(seq 150); do
    window=$(xdotool search --onlyvisible --name "Kalmoran - Reader" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if [ -n "$window" ]; then
    sleep 0.5
    timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
    # The comment pane takes the right half of the record window's foot, above the status bar.
    xdotool mousemove --window "$window" $((WIDTH * 3 / 4)) $((HEIGHT - 50)) click 1
    sleep 0.3
    xdotool type --delay 50 "Notiz"
    sleep 0.3
    xdotool key alt+f
    sleep 0.5
    xdotool key q
    wait_for_window "$question" question "$pid"
    xdotool key Return
    wait_for_window "$chooser" chooser "$pid"
  fi
  end_program "$pid" "$signal"
}
# Runs inside a virtual display: the program on a recording, `signal` sent once it shows it.
inside_signal() {
  local pid
  # A job in the background of a script starts with SIGINT ignored, which the program keeps: the user's
  # program from a terminal has it at its default.
  env --default-signal=INT "$program" "$recording" &
  pid=$!
  wait_for_loaded "$pid"
  sleep 0.5
  end_program "$pid" "$signal"
}
# Runs inside a virtual display: the program started as `nohup` starts it (SIGHUP ignored) gets SIGHUP
# and must still run ("alive=1"); then SIGTERM ends it.
inside_nohup() {
  local pid
  (trap '' HUP; exec "$program" "$recording") &
  pid=$!
  wait_for_loaded "$pid"
  kill -HUP "$pid" 2>/dev/null
  sleep 1
  kill -0 "$pid" 2>/dev/null && echo "alive=1" || echo "alive=0"
  end_program "$pid"
}
if [ "${1:-}" = "--inside-nohup" ]; then
  inside_nohup
  exit 0
fi
if [ "${1:-}" = "--inside-close-chooser" ]; then
  inside_close_chooser
  exit 0
fi
if [ "${1:-}" = "--inside-signal" ]; then
  inside_signal
  exit 0
fi
if [ "${1:-}" = "--inside-window-manager" ]; then
  inside_window_manager
  exit 0
fi
if [ "${1:-}" = "--inside-startup-message" ]; then
  inside_startup_message
  exit 0
fi
if [ "${1:-}" = "--inside-display" ]; then
  inside_display
  exit 0
fi
if [ "${1:-}" = "--inside-small-display" ]; then
  inside_small_display
  exit 0
fi

program=$1
generator=$2
grabber=$3
colour_tool=$4
# Each curve colour must show in at least this share of the screen's columns (10 % to 90 % of its width);
# the valve's state bars alternate between its two colours. The demo's orange (FF8000) stands out from the
# white panes by only 2.5 to 1 and is drawn in the deeper orange that reaches 3 to 1. The channel tree takes
# up to 300 pixels at the left and the Y axes some more, so the chart starts at about a third of the 1280
# columns.
curve_colours="C000C0 E77400 008080 800000+00A000"
min_spread=0.65
for tool in xvfb-run xdotool xprop xwininfo openbox; do
  command -v "$tool" >/dev/null || { echo "smoke: $tool is not installed (scripts/install-deps.sh)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tvr-smoke-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/rec"
"$generator" "$work/rec" || { echo "smoke: cannot write the recording"; exit 1; }
recording="$work/rec/demo-1.kmd"
expected_title="demo-1.kmd - Kalmoran - Reader 2.77"

failures=0
fail() {
  echo "smoke FAILED ($case_name): $*"
  failures=$((failures + 1))
  # What the program and the display said in the last run inside, for a failure that does not repeat.
  [ -s "$work/stderr" ] && tail -n 15 "$work/stderr" | sed 's/^/  stderr: /'
  # A sanitizer says what went wrong (and where) at the head of its report; its tail is a legend.
  [ -s "$work/stderr" ] && grep -m 1 -A 30 -e '^==[0-9]*==ERROR' -e 'runtime error:' "$work/stderr" | sed 's/^/  report: /'
  return 0
}

# A home whose registry says the file types were asked and today's splash screen was shown.
make_home() {
  local home=$1
  mkdir -p "$home/config/Tovrin" "$home/data" "$home/runtime"
  chmod 700 "$home/runtime"
  cat > "$home/config/Tovrin/registry.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Tovrin\\Kalmoran\\Association]
"IniReader"="1"

[HKEY_CURRENT_USER\\Software\\Tovrin\\Kalmoran\\ReaderSplash\\SplashDate]
"Day"="$(date +%-d)"
"Month"="$(date +%-m)"
"Year"="$(date +%Y)"
REG
}


# Fails unless the rectangle "X Y W H" lies on a screen "WxH"; the first argument names the rectangle.
expect_on_screen() {
  local what=$1 x y w h screen_w=${3%x*} screen_h=${3#*x}
  read -r x y w h <<<"$2"
  if [ -z "${h:-}" ]; then
    fail "no window found"
  elif [ "$x" -lt 0 ] || [ "$y" -lt 0 ] || [ $((x + w)) -gt "$screen_w" ] || [ $((y + h)) -gt "$screen_h" ]; then
    fail "the $what at $x,$y ${w}x$h reaches outside the $3 screen"
  fi
}

# Runs this script in `mode` inside a fresh virtual display of the given size, for an English user with the
# given home; a display that did not come up (no "exit=" from inside) is tried again. Sets `out`.
run_inside() {
  local screen=$1 home=$2 mode=$3
  for attempt in 1 2 3; do
    out=$(HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
          LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 LANGUAGE= TVR_SKIP_DESKTOP_TOOLS=1 QT_QPA_PLATFORM=xcb \
          timeout 90 xvfb-run -a -s "-screen 0 ${screen}x24" \
          env program="$program" recording="$recording" expected_title="$expected_title" damaged="${damaged:-}" \
              file_limit="${file_limit:-}" signal="${signal:-TERM}" question="Attention" chooser="Save As" \
          bash "$0" "$mode" 2>"$work/stderr")
    # A server that has not come up (or is still going down under the same number) shows as a program that
    # could not connect; that is the display's failure, not the program's.
    echo "$out" | grep -q '^exit=' && ! grep -q 'could not connect to display' "$work/stderr" && break
    echo "smoke: attempt $attempt found no display: $(head -c 300 "$work/stderr")"
    sleep 1
  done
}

# Without any display the program says so and ends with 1.
case_name=no-display
DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM= "$program" "$recording" >"$work/no-display.out" 2>&1
code=$?
grep -qi "no display" "$work/no-display.out" || fail "no message about the missing display"
[ $code -eq 1 ] || fail "exit code $code without a display, expected 1"

for case_name in de_AT en_US; do
  home="$work/home-$case_name"
  make_home "$home"
  # Several virtual displays starting at once may pick the same number; a display that did not come up
  # (no "exit=" from inside) is tried again with a fresh one.
  for attempt in 1 2 3; do
    out=$(HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
          LANG="$case_name.UTF-8" LC_ALL="$case_name.UTF-8" LANGUAGE= TVR_SKIP_DESKTOP_TOOLS=1 QT_QPA_PLATFORM=xcb \
          timeout 90 xvfb-run -a -s "-screen 0 1280x800x24" \
          env program="$program" recording="$recording" expected_title="$expected_title" grabber="$grabber" \
              colour_tool="$colour_tool" curve_colours="$curve_colours" min_spread="$min_spread" \
              shot="$work/screen-$case_name.png" \
          bash "$0" --inside-display 2>"$work/stderr-$case_name")
    echo "$out" | grep -q '^exit=' && ! grep -q 'could not connect to display' "$work/stderr-$case_name" && break
    echo "smoke: attempt $attempt found no display: $(head -c 300 "$work/stderr-$case_name")"
    sleep 1
  done
  value() { echo "$out" | sed -n "s/^$1=//p" | tail -n 1; }
  [ "$(value title)" = "$expected_title" ] || fail "title '$(value title)', expected '$expected_title'"
  [ "$(value grab)" = "1280x800" ] || fail "screen grab '$(value grab)', expected 1280x800"
  [ "$(value spread)" = "1" ] || fail "curve colours not across the chart (share of columns: $(value colours))"
  [ "$(value hung)" = "1" ] && fail "the program did not end within 60 s of SIGTERM"
  [ "$(value exit)" = "0" ] || fail "exit code '$(value exit)'"
  registry="$home/config/Tovrin/registry.reg"
  grep -q '^\[HKEY_CURRENT_USER\\Software\\Tovrin\\Kalmoran\\Options\\SETTINGS\]' "$registry" ||
    fail "the options were not written"
  if [ "$case_name" = de_AT ]; then
    language=Deutsch; opens=d; stays=f
  else
    language=English; opens=f; stays=d
  fi
  grep -q "^\"Language\"=\"$language\"" "$registry" || fail "language option is not $language"
  [ "$(value "menu_$opens")" = "1" ] || fail "Alt+$opens opened no menu (menu not in $language)"
  [ "$(value "menu_$stays")" = "0" ] || fail "Alt+$stays opened a menu (menu not in $language)"
  if [ $failures -gt 0 ]; then
    echo "--- output"; echo "$out"; echo "--- stderr"; cat "$work/stderr-$case_name"
  fi
done
# On screens smaller than the window's first size the whole window stays on the screen.
for screen in 1024x700 800x560; do
  case_name="screen $screen"
  home="$work/home-$screen"
  make_home "$home"
  run_inside "$screen" "$home" --inside-small-display
  expect_on_screen window "$(echo "$out" | sed -n 's/^window=//p' | tail -n 1)" "$screen"
  [ "$(echo "$out" | sed -n 's/^exit=//p' | tail -n 1)" = "0" ] || fail "exit code '$(echo "$out" | sed -n 's/^exit=//p')'"
done
# Under a window manager that frames the window (borders and a title bar) the whole frame, status bar
# included, lies on screens of common laptop sizes.
for screen in 1024x700 1280x800 1366x768; do
  case_name="window manager, screen $screen"
  home="$work/home-wm-$screen"
  make_home "$home"
  run_inside "$screen" "$home" --inside-window-manager
  extents=$(echo "$out" | sed -n 's/^extents=//p' | tail -n 1)
  if [ -z "$extents" ] || [ "$extents" = "0,0,0,0" ]; then
    fail "the window manager put no frame around the window ('$extents'; window manager up: $(value wm_up)," \
      "window: '$(value window)'; stderr: $(head -c 300 "$work/stderr"))"
  else
    expect_on_screen "frame (extents $extents)" "$(echo "$out" | sed -n 's/^frame=//p' | tail -n 1)" "$screen"
  fi
  [ "$(echo "$out" | sed -n 's/^exit=//p' | tail -n 1)" = "0" ] || fail "exit code '$(echo "$out" | sed -n 's/^exit=//p')'"
done

# SIGTERM while the start-up message about a damaged recording stands ends the program cleanly: exit code
# 0 and the options written.
case_name="SIGTERM during a start-up message"
home="$work/home-damaged"
make_home "$home"
damaged="$work/rec/damaged.kmd"
printf 'not a recording at all, only text\n' >"$damaged"
run_inside 1280x800 "$home" --inside-startup-message
value() { echo "$out" | sed -n "s/^$1=//p" | tail -n 1; }
[ "$(value message)" -gt 0 ] 2>/dev/null || fail "no message about the damaged recording showed"
[ "$(value hung)" = "1" ] && fail "the program did not end within 60 s of SIGTERM"
[ "$(value exit)" = "0" ] || fail "exit code '$(value exit)'"
grep -q '^\[HKEY_CURRENT_USER\\Software\\Tovrin\\Kalmoran\\Options\\SETTINGS\]' "$home/config/Tovrin/registry.reg" ||
  fail "the options were not written"

# SIGTERM, SIGINT and SIGHUP (the terminal closed) end the program alike: exit code 0 and the options
# written, also while the Save As chooser stands inside the close's question about the changes.
for signal in TERM INT HUP; do
  case_name="SIG$signal"
  home="$work/home-signal-$signal"
  make_home "$home"
  run_inside 1280x800 "$home" --inside-signal
  value() { echo "$out" | sed -n "s/^$1=//p" | tail -n 1; }
  [ "$(value hung)" = "1" ] && fail "the program did not end within 60 s of SIG$signal"
  [ "$(value exit)" = "0" ] || fail "exit code '$(value exit)'"
  grep -q '^\[HKEY_CURRENT_USER\\Software\\Tovrin\\Kalmoran\\Options\\SETTINGS\]' "$home/config/Tovrin/registry.reg" ||
    fail "the options were not written"
done
case_name="SIGHUP to a program started with it ignored (nohup)"
home="$work/home-nohup"
make_home "$home"
run_inside 1280x800 "$home" --inside-nohup
value() { echo "$out" | sed -n "s/^$1=//p" | tail -n 1; }
[ "$(value alive)" = "1" ] || fail "the program ended on a SIGHUP it was started to ignore"
[ "$(value exit)" = "0" ] || fail "exit code '$(value exit)'"
for signal in TERM HUP; do
  case_name="SIG$signal while the close's Save As chooser stands"
  home="$work/home-chooser-$signal"
  make_home "$home"
  run_inside 1280x800 "$home" --inside-close-chooser
  value() { echo "$out" | sed -n "s/^$1=//p" | tail -n 1; }
  [ "$(value question)" = "1" ] || fail "Quit did not ask about the changes"
  [ "$(value chooser)" = "1" ] || fail "Yes opened no Save As chooser"
  [ "$(value hung)" = "1" ] && fail "the program did not end within 60 s of SIG$signal"
  [ "$(value exit)" = "0" ] || fail "exit code '$(value exit)'"
  grep -q '^\[HKEY_CURRENT_USER\\Software\\Tovrin\\Kalmoran\\Options\\SETTINGS\]' "$home/config/Tovrin/registry.reg" ||
    fail "the options were not written"
done

# A pipe nobody writes to, given as the recording: a message instead of a program that waits for good,
# and SIGTERM still ends it cleanly.
case_name="a pipe given as the recording"
home="$work/home-pipe"
make_home "$home"
damaged="$work/rec/pipe.kmd"
mkfifo "$damaged"
run_inside 1280x800 "$home" --inside-startup-message
[ "$(value message)" -gt 0 ] 2>/dev/null || fail "no message about the pipe showed"
[ "$(value hung)" = "1" ] && fail "the program did not end within 60 s of SIGTERM"
[ "$(value exit)" = "0" ] || fail "exit code '$(value exit)'"

# A recording named like an option of the window system's toolkit ("-platform") is a file like any other.
case_name="a file named like a toolkit option"
home="$work/home-option"
make_home "$home"
damaged="$work/rec/-platform"
printf 'not a recording at all, only text\n' >"$damaged"
run_inside 1280x800 "$home" --inside-startup-message
[ "$(value message)" -gt 0 ] 2>/dev/null || fail "no message about the file named -platform showed"
[ "$(value hung)" = "1" ] && fail "the program did not end within 60 s of SIGTERM"
[ "$(value exit)" = "0" ] || fail "exit code '$(value exit)'"

# Under a file-size limit the options cannot be written at the end: the program is not killed by the
# limit's signal, and the options file stays whole (the old one, or a new one that fitted).
case_name="a file-size limit"
home="$work/home-limit"
make_home "$home"
damaged="$work/rec/damaged.kmd"
file_limit=1 run_inside 1280x800 "$home" --inside-startup-message
[ "$(value exit)" -lt 128 ] 2>/dev/null || fail "exit code '$(value exit)' (ended by a signal)"
grep -q '^"IniReader"="1"' "$home/config/Tovrin/registry.reg" || fail "the options file was damaged"

[ $failures -eq 0 ] && echo "smoke: passed"
exit $((failures > 0))
