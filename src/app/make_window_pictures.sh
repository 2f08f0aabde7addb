#!/usr/bin/env bash
# make_window_pictures.sh PROGRAM OUT_FOLDER
#
# Starts the freshly built program once on a private Xvfb display, with a home
# of its own, and takes the pictures its windows on show keep of their pages'
# first paint (the same files a trader's first start leaves in the local app
# folder) into OUT_FOLDER, which ships beside the program. The very first start
# then paints the splash's content natively while WebKit starts behind it.
#
# Never fails the build: without a display server, or when no picture comes,
# it says so and leaves OUT_FOLDER out; the program then shows the splash page
# once WebKit has started, as before.
set -u
program=$1
out=$2
limit=${ZV_WINDOW_PICTURES_LIMIT_S:-90}

if ! work=$(mktemp -d "${TMPDIR:-/tmp}/zv-window-pictures.XXXXXX"); then
  echo "window pictures: no temporary folder; the first start shows the splash page once WebKit has started" >&2
  rm -rf "$out"
  exit 0
fi
xvfb=
app=
finish() {
  [ -n "$app" ] && kill -KILL -- "-$app" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
give_up() {
  echo "window pictures: $1; the first start shows the splash page once WebKit has started" >&2
  [ -s "$work/err" ] && tail -n 20 "$work/err" >&2
  rm -rf "$out"
  exit 0
}

command -v Xvfb >/dev/null || give_up "no Xvfb"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
xvfb=$!
for ((i = 0; i < limit * 10; i++)); do
  grep -q . "$work/display" 2>/dev/null && break
  kill -0 "$xvfb" 2>/dev/null || give_up "Xvfb did not start"
  sleep 0.1
done
display=$(head -n 1 "$work/display")
[ -n "$display" ] || give_up "Xvfb gave no display"

home=$work/home
mkdir -p "$home/run" && chmod 700 "$home/run"
# setsid: the program and the web processes it starts go as one group.
setsid env -u GDK_SCALE -u GDK_DPI_SCALE -u WAYLAND_DISPLAY DISPLAY=":$display" GDK_BACKEND=x11 \
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/run" ZENTAVIRA_PIPE_DIR="$home/pipes" ASAN_OPTIONS=detect_leaks=0 \
  "$program" >"$work/out" 2>"$work/err" </dev/null &
app=$!

kept=$home/data/com.zentavira.app/window-pictures
# Each picture is written beside under another name and renamed into place:
# a file ending in .png is whole.
found=
for ((i = 0; i < limit * 10; i++)); do
  compgen -G "$kept/*.png" >/dev/null && { found=1; break; }
  kill -0 "$app" 2>/dev/null || give_up "the program ended before its splash painted"
  sleep 0.1
done
[ -n "$found" ] || give_up "no picture within ${limit} s"

rm -rf "$out.new" && mkdir -p "$out.new" && cp "$kept"/*.png "$out.new"/ || give_up "could not copy the pictures"
rm -rf "$out" && mv "$out.new" "$out" || give_up "could not put the pictures in place"
echo "window pictures: $(cd "$out" && echo *.png)"
