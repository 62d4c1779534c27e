#!/usr/bin/env bash
# e2e-xvfb.sh [--program SOWBROOK --make-datafile MAKE_DATAFILE] [--shots FOLDER]
#
# The program as a user meets it, in a real X server: starts its own Xvfb (screen 0 pinned at
# 1280 x 1024 x 24, no window manager, so that windows stand where the program puts them), points
# SOWBROOK_COMMON_APPDATA at a fresh folder, starts the program and drives it with real key and
# mouse events (xdotool, through the server's XTEST extension), saving a screenshot of each step
# (xwd, written as PNG by tools/e2e-x11.py) in the shots folder: a plant with its variety, an
# activity of it, the schedule grid's bands probed at March, May and June, the details box, the
# plant deleted and the grid white again, the window closed and started again where it was. Then
# the bad data files, each met by the real program: its message box (by its caption), answered by
# a key, the program's end with exit code 0, and the file's bytes unchanged.
#
# Without --program it starts ./run.sh, which installs what is missing, builds the release
# program, installs the data file in the fresh folder and starts it (the bad-file cases then run
# build/release/app/sowbrook directly). With --program (the test command passes its own build)
# the data file is installed by tools/install-datafile.sh with MAKE_DATAFILE and the program is
# started as run.sh would start it.
#
# Screenshots go to FOLDER (default build/e2e-screens/ of the repository), one PNG per step,
# numbered in order; the closing note lists them. Exits 0 when every step passed, 1 at the first
# failing step (saying which, with a screenshot of it), 77 when Xvfb, xdotool or xwd is missing
# (tools/install-deps.sh installs them).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
helper="$repo/tools/e2e-x11.py"

program=""
make_datafile=""
shots="$repo/build/e2e-screens"
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program="$2"; shift 2 ;;
    --make-datafile) make_datafile="$2"; shift 2 ;;
    --shots) shots="$2"; shift 2 ;;
    *) echo "usage: $0 [--program SOWBROOK --make-datafile MAKE_DATAFILE] [--shots FOLDER]" >&2
       exit 3 ;;
  esac
done
if [ -n "$program" ] && [ -z "$make_datafile" ]; then
  echo "--program needs --make-datafile" >&2
  exit 3
fi
for tool in Xvfb xdotool xwd python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed (tools/install-deps.sh installs it): skipped" >&2
    exit 77
  fi
done
# The helper's interpreter, found once: a version manager's shim on the PATH (pyenv's, say) is a
# shell script that takes seconds of a loaded machine for each of the many calls below.
python="$(python3 -c 'import sys; print(sys.executable)')"

# Waits: the first start through ./run.sh builds the program, so it may take long.
start_timeout="${E2E_START_TIMEOUT:-60}"
if [ -z "$program" ]; then start_timeout="${E2E_START_TIMEOUT:-1800}"; fi
step_timeout=20

work="$(mktemp -d "${TMPDIR:-/tmp}/sowbrook-e2e.XXXXXX")"
rm -rf "$shots"
mkdir -p "$shots"
xvfb_pid=""
app_pid=""
step=0
shot_list=()

cleanup() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# ---- the X server -------------------------------------------------------------------------
# -displayfd: the server reports its display number once it accepts clients (no fixed sleep).
Xvfb -screen 0 1280x1024x24 -nolisten tcp -displayfd 3 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 200); do
  if [ -s "$work/display" ] && grep -q . "$work/display"; then break; fi
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! [ -s "$work/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display" | tr -d '[:space:]')"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# A sanitizer build of the program: the system's D-Bus library, which Qt's xcb platform loads,
# keeps a buffer to its end; the leak checker is told of it and of nothing else.
printf 'leak:libdbus-1.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp"

# ---- steps, screenshots, failures -----------------------------------------------------------
shot() {  # shot NAME: the whole screen as <step>-NAME.png
  step=$((step + 1))
  local name
  name="$(printf '%02d-%s' "$step" "$1")"
  xwd -root -silent >"$work/$name.xwd"
  "$python" "$helper" png "$work/$name.xwd" "$shots/$name.png"
  cp "$work/$name.xwd" "$work/last.xwd"
  shot_list+=("$shots/$name.png")
}
fail() {
  echo "FAILED: $*" >&2
  shot "failed" || true
  if [ -f "$work/app.log" ]; then
    echo "--- the program's output ---" >&2
    tail -n 40 "$work/app.log" >&2
  fi
  exit 1
}
pass() { echo "ok: $*"; }

# The id of the visible window whose name matches the pattern, waiting at most `seconds`.
wait_window() {  # wait_window PATTERN SECONDS
  local id
  id="$(timeout "$2" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1)" \
    || true
  echo "$id"
}
# Sends a key to every visible window whose name matches the pattern until none is left, looking
# the windows up again for each try: the toolkit may replace a box's window just after showing it,
# and a box that closes on the key press makes the rest of xdotool's request fail although the key
# was taken. True once a key was sent and no such window is left.
answer_box() {  # answer_box PATTERN KEY
  local try id ids sent=""
  for try in 1 2 3 4 5 6 7 8 9 10; do
    ids="$(xdotool search --onlyvisible --name "$1" 2>/dev/null || true)"
    if [ -z "$ids" ]; then
      [ -n "$sent" ] && return 0
    else
      for id in $ids; do
        xdotool windowfocus --sync "$id" 2>/dev/null || true
        xdotool key --window "$id" "$2" 2>/dev/null || true
        sent=1
      done
    fi
    sleep 0.5
  done
  [ -n "$sent" ] && [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null || true)" ]
}
# Waits for the program to end; sets exit_code to its exit code (or "running").
wait_exit() {  # wait_exit SECONDS
  local deadline=$((SECONDS + $1))
  while kill -0 "$app_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then
    exit_code=running
    return
  fi
  exit_code=0
  wait "$app_pid" || exit_code=$?
  app_pid=""
}

data_root="$work/appdata"
data_file="$data_root/Brackwell/Sowbrook/sowbrook.vdb"
export SOWBROOK_COMMON_APPDATA="$data_root"

# Starts the program as run.sh does (run.sh itself when no program was given).
start_program() {
  if [ -z "$program" ]; then
    "$repo/run.sh" >>"$work/app.log" 2>&1 &
  else
    "$repo/tools/install-datafile.sh" "$make_datafile" >>"$work/app.log" 2>&1
    "$program" >>"$work/app.log" 2>&1 &
  fi
  app_pid=$!
}
# Starts the built program alone, on whatever is at the data file's path.
start_program_alone() {
  local built="${program:-$repo/build/release/app/sowbrook}"
  "$built" >>"$work/app.log" 2>&1 &
  app_pid=$!
}
geometry() {  # geometry WINDOW: "X Y W H"
  xdotool getwindowgeometry --shell "$1" |
    awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}
close_window() {  # close_window WINDOW: a close request, as a window manager's close button
  "$python" "$helper" close "$1"
}

# ---- the program on a fresh data file --------------------------------------------------------
start_program
main="$(wait_window '^Sowbrook$' "$start_timeout")"
[ -n "$main" ] || fail "the main window did not appear"
[ -f "$data_file" ] || fail "no data file was installed at $data_file"
sleep 0.5
shot "started"
pass "started on a fresh data file, main window $main ($(geometry "$main"))"

# ---- the user's path: a plant, an activity, the grid, the timetable, the delete ----------------
# Points are offsets from the window's client area, from the layout's fixed sizes: the tool bar
# 30 high ("Plants & Varieties" and "Schedule" 90 wide each from x 36, then New, Delete, Save), the
# left panel 153 wide and the splitter 8, the grid's panel 37 high with a border of 4 around the
# grid, whose client area starts at (167, 73); column 0 is 64 wide and row 0 18 high, each data
# column 64 and each week row 17, each followed by a line of 1.
read -r wx wy _ _ <<<"$(geometry "$main")"
click() {  # click X Y [BUTTON]: in the main window's client area
  xdotool mousemove --sync $((wx + $1)) $((wy + $2)) click "${3:-1}"
  sleep 0.5
}
type_text() { xdotool type --delay 60 "$1"; sleep 0.2; }
key() { xdotool key "$@"; sleep 0.3; }
plants_button=(81 14); schedule_button=(170 14); new_button=(251 14); delete_button=(324 14)
save_button=(395 14); march_node=(40 64)
grid_x=167; grid_y=73
# The first pixel row of the band of the grid's cell (column, week), near the cell's right edge.
cell_point() { echo $((wx + grid_x + 65 + ($1 - 1) * 65 + 61)) $((wy + grid_y + 19 + ($2 - 1) * 18 + 1)); }
probe() {  # probe NAME EXPECTED-RGB COLUMN WEEK [COLUMN WEEK]...: on the last screenshot
  local name="$1" expected="$2" cells points=() got i=0
  shift 2
  cells=("$@")
  while [ $# -gt 0 ]; do
    # shellcheck disable=SC2207
    points+=($(cell_point "$1" "$2"))
    shift 2
  done
  # Every cell's pixel read by one call, a line each.
  mapfile -t got < <("$python" "$helper" pixel "$work/last.xwd" "${points[@]}" || true)
  while [ $i -lt ${#cells[@]} ]; do
    [ "${got[i / 2]:-}" = "$expected" ] ||
      fail "$name at column ${cells[i]}, week ${cells[i + 1]}: ${got[i / 2]:-}, not $expected"
    i=$((i + 2))
  done
}
sow="222 184 135"; thin="230 230 250"; harvest="255 215 0"; white="255 255 255"

# "Plants & Varieties"; the tree is empty, so a right click in it offers "New Plant" (its key n).
click "${plants_button[@]}"
click 60 400 3
sleep 0.3
key n
type_text "Bean"; key Tab
type_text "Runner"; key Tab
for value in 7 14 10 12; do type_text "$value"; key Tab; done
key space; key Tab  # Thin, after 2 weeks
type_text "2"; key Tab
shot "new-plant"
click "${save_button[@]}"
shot "plant-saved"
pass "the plant Bean with its variety Runner saved"

# "Schedule"; New; the activity: "Bean (Runner)", sown March "Second"; the harvest follows.
click "${schedule_button[@]}"
click "${new_button[@]}"
type_text "Bean (Runner)"; key Tab
type_text "March"; key Tab
type_text "Second"; key Tab
shot "new-activity"
click "${save_button[@]}"
click "${march_node[@]}"
sleep 0.5
shot "march-grid"
probe "sow" "$sow" 1 2
probe "thin" "$thin" 1 4
probe "harvest" "$harvest" 3 4 4 1 4 2
probe "empty" "$white" 1 1 1 3 2 1 2 2 2 3 2 4 3 1 3 2 3 3 4 3 4 4 5 1 5 2
pass "March: sow at March week 2, thin at week 4, harvest at May week 4 and June weeks 1 and 2"

# A right click on the sow band shows the timetable in the details box.
read -r bx by <<<"$(cell_point 1 2)"
xdotool mousemove --sync $((bx - 40)) $((by + 4)) click 3
sleep 0.5
shot "details-box"
got="$("$python" "$helper" pixel "$work/last.xwd" $((bx + 110)) $((by + 9)))"
[ "$got" = "212 208 200" ] || fail "no details box at the right click ($got)"
pass "a right click shows the details box"

# The plant deleted (the question answered by a key): March is white again.
click "${plants_button[@]}"
click "${delete_button[@]}"
box="$(wait_window '^Confirm Delete$' "$step_timeout")"
[ -n "$box" ] || fail "no \"Confirm Delete\" question"
sleep 0.5
shot "confirm-delete"
answer_box '^Confirm Delete$' y || fail "no key reached the \"Confirm Delete\" question"
sleep 0.8
click "${schedule_button[@]}"
click "${march_node[@]}"
sleep 0.5
shot "march-grid-after-delete"
probe "after the delete" "$white" 1 2 1 4 3 4 4 1 4 2
pass "the plant deleted: March's grid is white again"

# The window moved and sized by the user, then closed by a close request: its settings are
# written, and the next start puts it back there.
xdotool windowmove --sync "$main" 120 90
xdotool windowsize --sync "$main" 900 640
sleep 0.3
moved="$(geometry "$main")"
[ "$moved" = "120 90 900 640" ] || fail "the window did not move: $moved"
shot "moved"
close_window "$main"
wait_exit "$step_timeout"
[ "$exit_code" = "0" ] || fail "closing the window ended the program with $exit_code"
pass "closed by a close request"

start_program
main="$(wait_window '^Sowbrook$' "$start_timeout")"
[ -n "$main" ] || fail "the main window did not appear again"
sleep 0.5
shot "restarted"
again="$(geometry "$main")"
[ "$again" = "$moved" ] || fail "the window came back at $again, not at $moved"
pass "started again where it was ($again)"
close_window "$main"
wait_exit "$step_timeout"
[ "$exit_code" = "0" ] || fail "closing the window ended the program with $exit_code"

# ---- bad data files, each met by the real program ---------------------------------------------
good="$work/good.vdb"
cp "$data_file" "$good"
size=$(stat -c %s "$good")
bad_file_case() {  # bad_file_case NAME CAPTION: the file at the path is set up already
  local name="$1" caption="$2" before="$work/before"
  rm -f "$before"
  if [ -f "$data_file" ]; then cp "$data_file" "$before"; fi
  start_program_alone
  local box
  box="$(wait_window "^$caption\$" "$start_timeout")"
  [ -n "$box" ] || fail "$name: no \"$caption\" box"
  sleep 0.3
  shot "bad-$name"
  if [ -n "$(xdotool search --onlyvisible --name '^Sowbrook$' 2>/dev/null)" ]; then
    fail "$name: the main window was shown"
  fi
  answer_box "^$caption\$" Return || fail "$name: no key reached the \"$caption\" box"
  wait_exit "$step_timeout"
  [ "$exit_code" = "0" ] || fail "$name: the program ended with $exit_code after the box"
  if [ -f "$before" ]; then
    cmp -s "$before" "$data_file" || fail "$name: the file's bytes changed"
  fi
  pass "$name: \"$caption\", the program ended, the file as it was"
}
rm -f "$data_file"
"${make_datafile:-$repo/build/release/tools/make_datafile}" --other-password "$data_file" \
  >>"$work/app.log" 2>&1 || fail "could not make a data file keyed with another password"
bad_file_case "wrong-password" "Data File Error"
rm -rf "$data_file"
bad_file_case "no-file" "No Data File"
mkdir "$data_file"
bad_file_case "folder-at-path" "No Data File"
rmdir "$data_file"
head -c 8192 /dev/zero | tr '\0' 'x' >"$data_file"
bad_file_case "not-a-database" "Data File Error"
head -c $((size / 2)) "$good" >"$data_file"
bad_file_case "cut-at-half" "Data File Error"
: >"$data_file"
bad_file_case "zero-length" "Data File Error"
cp "$good" "$data_file"

echo
echo "Every step passed. Screenshots (in $shots):"
for s in "${shot_list[@]}"; do echo "  $(basename "$s")"; done
