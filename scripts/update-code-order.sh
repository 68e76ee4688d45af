#!/usr/bin/env bash
# Remakes Zel_Varnis/code-order.txt, the list of the application's functions
# that the linker places side by side (cmake/ZvCodeOrder.cmake), in two groups:
# first every function a later launch runs until its panel is ready and the
# desktop's settings are followed (what is resident while the panel has not
# been opened), then what opening the panel, turning Night Shift on and off
# from its first row and closing it add. Functions that only a launch that
# makes the store runs come last; what only quitting runs is left out. The
# application runs under callgrind on a private X server with a tray host, as
# the start-up bench starts it: in a bare session and in a desktop session
# (XDG_CURRENT_DESKTOP=GNOME, GSettings on its key-file backend).
#
# Needs valgrind (with callgrind_control), Xvfb, trayer, xdotool,
# dbus-run-session and python3.
# usage: scripts/update-code-order.sh [build-dir]     (default: build/ci)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/ci}
exe="$build/ZelVarnis/bin/zelvarnis"
list="$root/Zel_Varnis/code-order.txt"

for tool in valgrind callgrind_control Xvfb trayer xdotool dbus-run-session python3; do
    command -v "$tool" >/dev/null || { echo "update-code-order: $tool is needed" >&2; exit 1; }
done
[ -x "$exe" ] || { echo "update-code-order: no application at $exe; build it first" >&2; exit 1; }

work=$(mktemp -d)
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "update-code-order: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

# A later launch: the welcome is done, and no update check is due.
home="$work/home"
mkdir -p "$home/prefs" "$home/config" "$home/data" "$home/run"
chmod 700 "$home/run"
cat >"$home/prefs/studio.mornvale.ZelVarnis.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>firstLaunch</key>
	<true/>
	<key>update-feed-base-url</key>
	<string>http://127.0.0.1:9/</string>
	<key>update-last-check-date</key>
	<date>$(date -u +%Y-%m-%dT%H:%M:%SZ)</date>
</dict>
</plist>
PLIST
# QT_QPA_PLATFORM set, as the start-up bench and many desktop sessions set it.
export HOME="$home" ZELVARNIS_PREFERENCES_DIR="$home/prefs" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb

# callgrind runs the program some fifty times slower: the waits leave room for
# that. Each run is dumped twice: once the application has settled after its
# start (out.1), and once the panel was opened, Night Shift turned on and off
# from its first row and the panel closed (out.2); the quit is not kept.
# Three runs: the first makes the store, the second starts as every later
# launch does, the third as a later launch in a desktop session.
profile() {
dbus-run-session -- env ${2:+XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=keyfile} bash -s "$exe" "$1" <<'RUN'
trayer --edge top --align right --widthtype request --height 28 >/dev/null 2>&1 &
tray=$!
sleep 1
valgrind --tool=callgrind --demangle=no --callgrind-out-file="$2" "$1" >/dev/null 2>&1 &
app=$!
sleep 30
callgrind_control --dump=settled "$app" >/dev/null 2>&1
xdotool mousemove 1266 14 click 1
sleep 8
# The panel's first row: its toggle sits 38 pixels in from the right edge.
panel=$(xdotool search --onlyvisible --name '^ZelVarnis Panel$' | head -n 1)
if [ -n "$panel" ]; then
    eval "$(xdotool getwindowgeometry --shell "$panel")"
    for _ in on off; do
        xdotool mousemove $((X + WIDTH - 38)) $((Y + 30)) click 1
        sleep 6
    done
fi
xdotool mousemove 1266 14 click 1
sleep 4
callgrind_control --dump=used "$app" >/dev/null 2>&1
kill -TERM "$app"
wait "$app" || true
kill "$tray" 2>/dev/null || true
RUN
}
# Night Shift first in the panel, as the start-up bench has it.
first_row() {
python3 - "$XDG_DATA_HOME/zelvarnis/ZelVarnis.sqlite" <<'PY'
import sqlite3, sys
with sqlite3.connect(sys.argv[1]) as db:
    db.execute("""UPDATE "SwitchDescriptor" SET "enabled" = 1, "sortWeight" = -1
                  WHERE "switchClassName" = 'NightShiftSwitchItem'""")
PY
}
profile "$work/first.out"
first_row
profile "$work/later.out"
profile "$work/desktop.out" desktop

python3 - "$list" "$work" <<'PY'
import re, sys

target, work = sys.argv[1], sys.argv[2]
pattern = re.compile(r"^(ob|cob|fn|cfn)=\((\d+)\)(?: (.*))?$")

def ran(source):
    """The application's functions that ran in one callgrind dump."""
    found = set()
    # callgrind names each object and function once as "(id) name" and later
    # by its id alone; functions belong to the object named last by "ob=".
    names, objects, current = {}, {}, None
    with open(source, errors="replace") as f:
        for line in f:
            m = pattern.match(line.rstrip("\n"))
            if not m:
                continue
            kind, ident, name = m.groups()
            if kind in ("ob", "cob"):
                if name:
                    objects[ident] = name
                if kind == "ob":
                    current = objects.get(ident)
                continue
            if name:
                names[ident] = name
            if kind == "fn" and current and current.endswith("/bin/zelvarnis"):
                found.add(re.sub(r"'\d+$", "", names[ident]))
    return {n for n in found if not n.startswith(("(", "0x"))}

settled = ran(f"{work}/later.out.1") | ran(f"{work}/desktop.out.1")
used = (ran(f"{work}/later.out.2") | ran(f"{work}/desktop.out.2")) - settled
making = (ran(f"{work}/first.out.1") | ran(f"{work}/first.out.2")) - settled - used
if len(settled) < 100:
    sys.exit(f"update-code-order: only {len(settled)} functions ran; did the application start?")
if not used:
    sys.exit("update-code-order: nothing ran on opening the panel; did it open?")
with open(target, "w") as out:
    out.write("# Made by scripts/update-code-order.sh: the application's functions that run\n")
    out.write("# until its panel is ready, then those that opening it and a switch add, then\n")
    out.write("# those that only a launch making the store runs, in the linker's order.\n")
    # The program's entry and the C runtime's start, which callgrind names by address.
    out.write("_start\nframe_dummy\nregister_tm_clones\n")
    for group in (settled, used, making):
        out.writelines(s + "\n" for s in sorted(group))
print(f"{len(settled)} + {len(used)} + {len(making)} functions written to {target}")
PY
