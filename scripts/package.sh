#!/usr/bin/env bash
# Builds the Debian packages from a clean copy of this tree and puts them in dist/; prints the path
# of each package, one a line, on standard output (the build's own output goes to standard error).
#   ./scripts/package.sh                      then: sudo apt install ./dist/*.deb
# The copy holds the files that git tracks or would add (uncommitted changes included; build
# trees, dist/ and node_modules left out) and is built in build-deb/ by dpkg-buildpackage,
# unsigned, which also leaves the source package and the .changes file there (lintian reads it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh >&2

version=$(dpkg-parsechangelog -S Version)
work=$PWD/build-deb
src=$work/hourlight-$version
rm -rf "$work" dist
mkdir -p "$src" dist
git ls-files -z -co --exclude-standard |
  xargs -0 -r sh -c 'for f; do if [ -e "$f" ] || [ -L "$f" ]; then printf "%s\0" "$f"; fi; done' _ |
  tar --null -T - -cf - | tar -xf - -C "$src"

# debhelper gives the build a temporary HOME, so the caches that make a second build fast are
# named here: npm's package cache and the compiler cache (with its settings).
npm_config_cache=${npm_config_cache:-$(npm config get cache)}
export npm_config_cache
if command -v ccache >/dev/null 2>&1; then
  CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}
  CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(ccache -k base_dir)}
  [ "$(ccache -k hash_dir)" = false ] && export CCACHE_NOHASHDIR=1
  export CCACHE_DIR CCACHE_BASEDIR
fi

# No tests (the test command runs them) and no debug symbol packages.
(cd "$src" && DEB_BUILD_OPTIONS="nocheck noautodbgsym ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage --no-sign -j"${JOBS:-$(nproc)}") >&2

cp "$work"/*.deb dist/
ls -1 dist/*.deb
