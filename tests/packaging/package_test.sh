#!/usr/bin/env bash
# The Debian packages as a user meets them: builds them with scripts/package.sh, checks them with
# lintian (any error fails), installs them with dpkg, checks the installed files, the user unit
# (systemd-analyze) and the autostart entry (desktop-file-validate), upgrading a stand-in of the
# released desktop watcher hourlight-watch-x11 0.1.0, starts the unit's command with
# a temporary home and reads the info route, the dashboard and the API viewer from it, stops it
# with SIGTERM (status 0), installs a newer version over it and finds the data again, then
# removes and purges the packages and checks that nothing of them is left while the user's data
# stay. The package build's tree, installed again at another prefix, must serve as well.
#
# Installing packages needs root: run as another user it only builds and lints them. As root it
# refuses to run where an hourlight package is already installed, and purges what it installed
# when it fails half-way. With --no-build it takes the packages that the last ./scripts/package.sh
# left in dist/ and build-deb/.
set -euo pipefail
cd "$(dirname "$0")/../.."

say() { echo "package test: $*"; }
fail() {
  echo "package test: FAILED: $*" >&2
  exit 1
}

as_root=false
[ "$(id -u)" -eq 0 ] && as_root=true
for p in hourlight hourlight-watch-desktop hourlight-watch-x11; do
  $as_root || break
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  if [ -n "$status" ] && [ "$status" != not-installed ]; then
    fail "$p is present on this machine ($status); remove it first, the test installs its own"
  fi
done

tmp=$(mktemp -d)
server_pid=""
packages=()  # the names of the packages built
installed=() # those of them that this test installed
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if [ ${#installed[@]} -gt 0 ]; then dpkg --purge "${installed[@]}" >/dev/null 2>&1 || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# --- build and lint -------------------------------------------------------------------------
if [ "${1:-}" = --no-build ]; then
  out=$(ls -1 dist/*.deb)
else
  started=$(date +%s)
  out=$(./scripts/package.sh)
  say "built in $(($(date +%s) - started)) s"
fi
mapfile -t debs <<<"$out"
say "packages: ${debs[*]}"
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || fail "package.sh printed '$deb', which is no file"
  packages+=("$(dpkg-deb -f "$deb" Package)")
done
has_package() { printf '%s\n' "${packages[@]}" | grep -qx "$1"; }
has_package hourlight || fail "no hourlight package among: ${debs[*]}"

changes=(build-deb/*.changes)
say "lintian ${changes[0]}"
lintian --fail-on error "${changes[0]}" ||
  fail "lintian reports errors"

if ! $as_root; then
  say "built and linted; installing them needs root: the rest is skipped"
  exit 0
fi

# --- the 0.1.0 desktop watcher, as a user has it installed --------------------------------------
# A stand-in of the released hourlight-watch-x11 0.1.0: its name, version, conffile (the autostart
# entry, as released) and program path, so that the upgrade below meets what dpkg met then.
if has_package hourlight-watch-desktop; then
  old=$tmp/watch-x11-0.1.0
  mkdir -p "$old/DEBIAN" "$old/usr/bin" "$old/etc/xdg/autostart"
  {
    echo "Package: hourlight-watch-x11"
    echo "Version: 0.1.0"
    echo "Architecture: $(dpkg --print-architecture)"
    echo "Maintainer: Hourlight developers <maintainers@users.noreply.c-seed-27aaf459.example>"
    echo "Section: utils"
    echo "Priority: optional"
    echo "Description: local-first time tracker: desktop watcher for X11"
    echo " The release 0.1.0, as the package test's stand-in."
  } >"$old/DEBIAN/control"
  echo /etc/xdg/autostart/hl-watch-x11.desktop >"$old/DEBIAN/conffiles"
  printf '%s\n' '[Desktop Entry]' 'Type=Application' 'Name=Hourlight desktop watcher' \
    'Comment=Records the focused window and time away from the keyboard for Hourlight' \
    'Exec=hl-watch-x11' 'TryExec=hl-watch-x11' 'Terminal=false' 'X-GNOME-Autostart-enabled=true' \
    >"$old/etc/xdg/autostart/hl-watch-x11.desktop"
  printf '#!/bin/sh\necho "hl-watch-x11 v0.1.0"\n' >"$old/usr/bin/hl-watch-x11"
  chmod 755 "$old/usr/bin/hl-watch-x11"
  dpkg-deb -b --root-owner-group "$old" "$old.deb" >/dev/null
  installed=(hourlight-watch-x11)
  dpkg -i "$old.deb" >/dev/null
  [ -f /etc/xdg/autostart/hl-watch-x11.desktop ] || fail "the 0.1.0 stand-in did not install"
  say "hourlight-watch-x11 0.1.0 installed; the new packages upgrade it"
fi

# --- install and check the files ------------------------------------------------------------
installed=("${packages[@]}")
# As apt orders it: the old watcher is taken apart for the packages that replace it.
dpkg -i --auto-deconfigure "${debs[@]}"
if has_package hourlight-watch-x11; then
  [ "$(dpkg-query -W -f='${Version}' hourlight-watch-x11)" != 0.1.0 ] ||
    fail "hourlight-watch-x11 is still 0.1.0 after the upgrade"
fi
for p in "${packages[@]}"; do dpkg -L "$p" >>"$tmp/files"; done

# package | path | what it must be (file, exe, link)
expected=(
  "hourlight|/usr/bin/hl-server|exe"
  "hourlight|/usr/share/hourlight/static/index.html|file"
  "hourlight|/usr/share/hourlight/apidocs/swagger-ui-bundle.js|file"
  "hourlight|/usr/share/hourlight/schemas/event.json|file"
  "hourlight|/usr/share/hourlight/schemas/bucket.json|file"
  "hourlight|/usr/share/hourlight/schemas/export.json|file"
  "hourlight|/usr/lib/systemd/user/hl-server.service|file"
  "hourlight|/etc/systemd/user/default.target.wants/hl-server.service|link"
  "hourlight|/usr/share/hourlight/browser/hourlight-chromium.zip|file"
  "hourlight|/usr/share/hourlight/browser/hourlight-firefox.zip|file"
  "hourlight|/usr/share/hourlight/browser/chromium/manifest.json|file"
  "hourlight|/usr/share/hourlight/browser/firefox/manifest.json|file"
  "hourlight|/usr/share/doc/hourlight/copyright|file"
  "hourlight|/usr/share/man/man1/hl-server.1.gz|file"
  "hourlight-watch-desktop|/usr/bin/hl-watch-desktop|exe"
  "hourlight-watch-desktop|/etc/xdg/autostart/hl-watch-desktop.desktop|file"
  "hourlight-watch-desktop|/usr/share/man/man1/hl-watch-desktop.1.gz|file"
  "hourlight-watch-desktop|/usr/share/gnome-shell/extensions/focus@hourlight/metadata.json|file"
  "hourlight-watch-desktop|/usr/share/gnome-shell/extensions/focus@hourlight/extension.js|file"
  "hourlight-watch-x11|/usr/bin/hl-watch-x11|link"
)
for row in "${expected[@]}"; do
  IFS='|' read -r package path kind <<<"$row"
  has_package "$package" || continue
  case $kind in
    exe) [ -f "$path" ] && [ -x "$path" ] || fail "$path is not an installed program" ;;
    file) [ -f "$path" ] || fail "$path is not installed" ;;
    link) [ -L "$path" ] || fail "$path is not a link (the unit is not enabled)" ;;
  esac
done
[ "$(readlink -f /etc/systemd/user/default.target.wants/hl-server.service)" = \
  /usr/lib/systemd/user/hl-server.service ] || fail "the enablement link points elsewhere"
if has_package hourlight-watch-desktop; then
  desktop-file-validate /etc/xdg/autostart/hl-watch-desktop.desktop ||
    fail "desktop-file-validate rejects the autostart entry"
  [ ! -e /etc/xdg/autostart/hl-watch-x11.desktop ] ||
    fail "the 0.1.0 watcher's autostart entry is left after the upgrade"
  [ "$(readlink -f /usr/bin/hl-watch-x11)" = /usr/bin/hl-watch-desktop ] ||
    fail "hl-watch-x11 does not lead to hl-watch-desktop"
  /usr/bin/hl-watch-desktop --version | grep -q '^hl-watch-desktop v' ||
    fail "hl-watch-desktop --version answers $(/usr/bin/hl-watch-desktop --version 2>&1)"
fi
mkdir -m 700 "$tmp/runtime"
verify=$(XDG_RUNTIME_DIR=$tmp/runtime systemd-analyze --user verify \
  /usr/lib/systemd/user/hl-server.service 2>&1) || fail "systemd-analyze: $verify"
[ -z "$verify" ] || fail "systemd-analyze has remarks: $verify"
say "installed files, unit and autostart entry checked"

# --- run the unit's command -----------------------------------------------------------------
free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  fail "no free port found"
}
home=$tmp/home
mkdir "$home"
port=$(free_port)
base=http://127.0.0.1:$port
# The unit's command line, split into words as systemd splits one without quotes.
read -ra exec_start <<<"$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/user/hl-server.service)"
[ "${exec_start[0]:-}" = /usr/bin/hl-server ] || fail "ExecStart runs '${exec_start[*]}'"

# Starts a program the way the user manager does: a bare environment with the user's home.
start_server() {
  env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@" --port "$port" \
    >>"$tmp/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 150); do
    curl -fsS -o /dev/null "$base/api/0/info" 2>/dev/null && return
    kill -0 "$server_pid" 2>/dev/null || fail "the server ended at start: $(cat "$tmp/server.log")"
    sleep 0.2
  done
  fail "the server did not answer within 30 s: $(cat "$tmp/server.log")"
}
stop_server() {
  local rc=0
  kill -TERM "$server_pid"
  wait "$server_pid" || rc=$?
  server_pid=""
  [ "$rc" -eq 0 ] || fail "the server ended with status $rc after SIGTERM: $(cat "$tmp/server.log")"
}
# json <url> <JavaScript expression over the answer `d`>: prints the expression's value.
json() {
  curl -fsS "$1" | node -e 'let s = ""; process.stdin.on("data", (c) => (s += c)).on("end", () =>
    console.log(JSON.stringify(((d) => eval(process.argv[1]))(JSON.parse(s)))));' "$2"
}

start_server "${exec_start[@]}"
[ "$(json "$base/api/0/info" 'typeof d.version === "string" && d.testing === false')" = true ] ||
  fail "the info route answers $(curl -sS "$base/api/0/info")"
curl -fsS "$base/" -o "$tmp/index.html" || fail "GET / fails"
cmp -s "$tmp/index.html" /usr/share/hourlight/static/index.html ||
  fail "GET / does not answer the installed dashboard"
script=$(grep -o 'src="/js/[^"]*"' "$tmp/index.html" | head -1 | cut -d'"' -f2)
[ -n "$script" ] || fail "the dashboard names no script"
curl -fsS -o /dev/null "$base$script" || fail "the dashboard's script $script"
viewer=$(curl -fsS "$base/api/") || fail "GET /api/ fails"
grep -q 'swagger-ui-bundle.js' <<<"$viewer" || fail "the API viewer is missing"
curl -fsS -o /dev/null "$base/api/apidocs/swagger-ui-bundle.js" || fail "the API viewer's script"

bucket=hl-package-test
curl -fsS -o /dev/null -H 'Content-Type: application/json' -X POST "$base/api/0/buckets/$bucket" \
  -d '{"type": "currentwindow", "client": "package-test", "hostname": "host1"}'
for i in 1 2 3; do
  curl -fsS -o /dev/null -H 'Content-Type: application/json' -X POST \
    "$base/api/0/buckets/$bucket/heartbeat?pulsetime=1" \
    -d "{\"timestamp\": \"2026-01-01T10:0$i:00+00:00\", \"duration\": 0, \"data\": {\"n\": $i}}"
done
events_before=$(json "$base/api/0/buckets/$bucket/events" 'd.map((e) => e.data.n).join(",")')
[ "$events_before" = '"3,2,1"' ] || fail "the events read back are $events_before"
stop_server
data_dir=$home/.local/share/hourlight/hl-server
ls "$data_dir"/*.db >/dev/null 2>&1 || fail "no database in $data_dir"
say "the unit's command served info, dashboard and API viewer, kept 3 events, stopped with 0"

# --- an upgrade keeps the data --------------------------------------------------------------
version=$(dpkg-query -W -f='${Version}' hourlight)
newer=()
for deb in "${debs[@]}"; do
  dir=$tmp/repack/$(basename "$deb" .deb)
  mkdir -p "$dir"
  dpkg-deb -R "$deb" "$dir"
  sed -i "s/^Version: .*/Version: $version+1/" "$dir/DEBIAN/control"
  dpkg-deb -b "$dir" "$dir.deb" >/dev/null
  newer+=("$dir.deb")
done
dpkg -i "${newer[@]}"
[ "$(dpkg-query -W -f='${Version}' hourlight)" = "$version+1" ] || fail "the upgrade did not happen"
start_server "${exec_start[@]}"
[ "$(json "$base/api/0/buckets/$bucket/events" 'd.map((e) => e.data.n).join(",")')" = \
  "$events_before" ] || fail "the events differ after the upgrade"
stop_server
say "upgraded to $version+1; the events are all there"

# --- install tree at another prefix ---------------------------------------------------------
objdir=$(ls -d build-deb/hourlight-*/obj-*)
cmake --install "$objdir" --prefix "$tmp/prefix" >/dev/null
start_server "$tmp/prefix/bin/hl-server"
curl -fsS "$base/" -o "$tmp/index2.html" || fail "GET / fails"
cmp -s "$tmp/index2.html" "$tmp/prefix/share/hourlight/static/index.html" ||
  fail "an install at $tmp/prefix does not serve its dashboard"
stop_server
say "an install tree at another prefix serves its own dashboard"

# --- remove keeps the user's data, purge leaves nothing of the packages --------------------
dpkg -r "${packages[@]}"
[ ! -e /usr/bin/hl-server ] || fail "hl-server is still there after removal"
ls "$data_dir"/*.db >/dev/null 2>&1 || fail "removal took the user's data"
dpkg --purge "${packages[@]}"
while read -r path; do
  [ -d "$path" ] && [ ! -L "$path" ] && continue
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after purge"
done <"$tmp/files"
for path in /usr/share/hourlight /usr/share/doc/hourlight \
  /etc/systemd/user/default.target.wants/hl-server.service \
  /var/lib/systemd/deb-systemd-user-helper-enabled/hl-server.service.dsh-also; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after purge"
done
ls "$data_dir"/*.db >/dev/null 2>&1 || fail "purging took the user's data"
installed=()
say "removed and purged: nothing of the packages left, the user's data kept"
say "all checks passed"
