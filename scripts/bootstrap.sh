#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: packages that are already
# present are skipped, and nothing is installed when everything is there.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config ccache clang-format
  # libraries
  libcpp-httplib-dev nlohmann-json3-dev libvalijson-dev libsqlite3-dev libtoml11-dev
  libcli11-dev libspdlog-dev libfmt-dev libpcre2-dev libssl-dev zlib1g-dev libbrotli-dev
  libgoogle-perftools-dev libzstd-dev
  # the desktop watcher: X11, Wayland (wayland-scanner and protocol descriptions), D-Bus
  libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-screensaver0-dev
  libwayland-dev wayland-protocols plasma-wayland-protocols libsdbus-c++-dev
  # tests and benchmarks
  zstd libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev sqlite3 curl wrk hyperfine
  # the desktop watcher's end-to-end tests: a headless X server (also for looking at a browser
  # window by hand on a machine without a display), a window manager, windows, input; headless
  # sway, KWin and GNOME Shell with private session buses, GTK test windows
  xvfb openbox xterm xdotool
  sway wtype kwin-wayland gnome-shell gjs gir1.2-gtk-3.0 dbus-daemon libglib2.0-bin
  # browser user interface; the browser watcher's tests in Chromium and Firefox ESR
  nodejs chromium firefox-esr
  # sync: the real engine between two servers, in a network namespace of the test's own
  syncthing iproute2 util-linux
  # Debian packages: build, lint, check the user unit (systemd-analyze) and the autostart entry
  dpkg-dev debhelper lintian systemd desktop-file-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js from other sources ships npm itself; only ask for Debian's npm when there is none.
if ! command -v npm >/dev/null 2>&1; then
  dpkg-query -W -f='${Status}' npm 2>/dev/null | grep -q "install ok installed" || missing+=(npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "bootstrap: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
