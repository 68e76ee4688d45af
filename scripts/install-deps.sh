#!/usr/bin/env bash
# Installs every Debian package the build, the application and the tests need.
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config clang
    qt6-base-dev qt6-base-dev-tools libqt6svg6-dev qt6-svg-dev libgl-dev
    libsqlite3-dev libplist-dev libsodium-dev
    libxcb1-dev libx11-dev libx11-xcb-dev libxcb-xtest0-dev libxcb-randr0-dev libxcb-res0-dev libxkbcommon-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libglib2.0-dev libglib2.0-bin libpulse-dev libxcb-dpms0-dev libxcb-screensaver0-dev
    xvfb xauth x11-utils x11-xserver-utils xdotool trayer dbus dbus-x11 imagemagick
    gsettings-desktop-schemas libgtk-3-common libgtk-4-common gnome-settings-daemon-common
    nemo-data caja-common mate-desktop-common gnome-shell-extension-dashtodock xfconf
    pulseaudio pulseaudio-utils lld
    mpv mpv-mpris udisks2 strace
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
