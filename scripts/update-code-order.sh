#!/usr/bin/env bash
# Remakes Zel_Varnis/code-order.txt, the list of the application's functions
# that the linker places side by side (cmake/ZvCodeOrder.cmake): every function
# a later launch runs until its panel is ready, and what a click on the icon
# and closing the panel again run. The application runs under callgrind on a
# private X server with a tray host, as the start-up bench starts it: in a bare
# session and in a desktop session (XDG_CURRENT_DESKTOP=GNOME, GSettings on its
# key-file backend), where it also follows the desktop's settings.
#
# Needs valgrind, Xvfb, trayer, xdotool, dbus-run-session and python3.
# usage: scripts/update-code-order.sh [build-dir]     (default: build/ci)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/ci}
exe="$build/ZelVarnis/bin/zelvarnis"
list="$root/Zel_Varnis/code-order.txt"

for tool in valgrind Xvfb trayer xdotool dbus-run-session python3; do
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
export HOME="$home" ZELVARNIS_PREFERENCES_DIR="$home/prefs" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"

# callgrind runs the program some fifty times slower: the waits leave room for that.
# Three runs: the first makes the store, the second starts as every later launch
# does, the third as a later launch in a desktop session.
profile() {
dbus-run-session -- env ${2:+XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=keyfile} bash -s "$exe" "$1" <<'RUN'
trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
tray=$!
sleep 1
valgrind --tool=callgrind --demangle=no --callgrind-out-file="$2" "$1" >/dev/null 2>&1 &
app=$!
sleep 25
xdotool mousemove 1266 12 click 1
sleep 8
xdotool key Escape
sleep 3
kill -TERM "$app"
wait "$app" || true
kill "$tray" 2>/dev/null || true
RUN
}
profile "$work/first.out"
profile "$work/later.out"
profile "$work/desktop.out" desktop

python3 - "$list" "$work/first.out" "$work/later.out" "$work/desktop.out" <<'PY'
import re, sys

target, sources = sys.argv[1], sys.argv[2:]
ran = set()
pattern = re.compile(r"^(ob|cob|fn|cfn)=\((\d+)\)(?: (.*))?$")
for source in sources:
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
                ran.add(names[ident])
symbols = sorted({re.sub(r"'\d+$", "", n) for n in ran if not n.startswith(("(", "0x"))})
if len(symbols) < 100:
    sys.exit(f"update-code-order: only {len(symbols)} functions ran; did the application start?")
with open(target, "w") as out:
    out.write("# Made by scripts/update-code-order.sh: the application's functions that run\n")
    out.write("# until its panel is ready and on opening and closing it, in the linker's order.\n")
    out.writelines(s + "\n" for s in symbols)
print(f"{len(symbols)} functions written to {target}")
PY
