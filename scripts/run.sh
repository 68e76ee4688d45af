#!/usr/bin/env bash
# Installs what is needed, builds, and starts ZelVarnis. Without a display it
# starts a virtual one (Xvfb) with a tray host, so the status item has a home.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target zv_bundle
app=build/default/ZelVarnis/bin/zelvarnis
if [ -z "${DISPLAY:-}" ]; then
    export DISPLAY=:77
    Xvfb "$DISPLAY" -screen 0 1440x900x24 >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
    trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
    trayer_pid=$!
    trap 'kill $trayer_pid $xvfb_pid 2>/dev/null || true' EXIT
fi
"$app" "$@"
