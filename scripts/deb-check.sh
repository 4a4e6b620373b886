#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get as a user would, runs
# `framehost demo` through the installed command in a folder far from the
# build tree, checks what it wrote, and removes the package again.
#   scripts/deb-check.sh [BUILD_DIR]
# BUILD_DIR defaults to build-deb, configured for the runtime alone; a
# complete build folder (as scripts/test.sh passes) is packaged as it is.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-deb}")"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
fail() { echo "deb-check: $*" >&2; exit 1; }

# The package is removed at the end: never one the user installed.
if dpkg-query -W -f='${Status}' framehost 2>/dev/null | grep -q "install ok installed"; then
  fail "the framehost package is installed already; remove it first (apt-get remove framehost)"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFH_BUILD_BENCH=OFF \
        -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
fi
cmake --build "$build" -j "${FH_JOBS:-$(nproc)}" --target runtime
rm -f "$build"/framehost_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/framehost_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack wrote no framehost_<version>_<arch>.deb in $build"
deb="${debs[0]}"
version="$(dpkg-deb -f "$deb" Version)"

work="$(mktemp -d /tmp/framehost-deb-check.XXXXXX)"
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get remove --purge -y framehost >/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# apt reads the file as its own unprivileged user.
chmod 755 "$work"
cp "$deb" "$work/"
package="$work/$(basename "$deb")"
chmod 644 "$package"

echo "deb-check: installing $(basename "$deb")"
installed=1
if ! DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "$package" >"$work/apt.log" 2>&1; then
  # A fresh machine may have no package lists yet.
  $sudo apt-get update >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "$package" >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
fi

[ "$(command -v framehost)" = /usr/bin/framehost ] || fail "framehost is not /usr/bin/framehost after installing"
mkdir -p "$work/far" "$work/home"
clean=(env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8)
[ "$(cd "$work/far" && "${clean[@]}" framehost --version)" = "framehost $version" ] \
  || fail "framehost --version does not say $version"
(cd "$work/far" && "${clean[@]}" framehost demo >"$work/demo.log" 2>&1) \
  || { cat "$work/demo.log" >&2; fail "framehost demo failed"; }

frames="$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$work/far/out.y4m")"
[ "$frames" -gt 0 ] || fail "out.y4m has no frames"
ffprobe -v error "$work/far/out.png" || fail "out.png is not a picture"
gain="$(sed -n 's/^PSNR .* gain \([0-9.-]*\) dB$/\1/p' "$work/demo.log")"
[ -n "$gain" ] || { cat "$work/demo.log" >&2; fail "the demo printed no PSNR gain"; }
awk -v g="$gain" 'BEGIN { exit !(g > 1) }' || fail "the demo's PSNR gain is only $gain dB"
echo "deb-check: framehost demo from /usr/bin/framehost: $frames frames, PSNR gain $gain dB"

# What the package owns alone, to be gone after removing it.
files="$(dpkg -L framehost | grep -vxF -e /. -e /usr -e /usr/bin -e /usr/lib -e /usr/lib/python3 \
         -e /usr/lib/python3/dist-packages || true)"
DEBIAN_FRONTEND=noninteractive $sudo apt-get remove --purge -y framehost >/dev/null
installed=0
left=()
while IFS= read -r f; do
  if [ -e "$f" ]; then left+=("$f"); fi
done <<<"$files"
((${#left[@]} == 0)) || fail "removing the package left ${left[*]}"
echo "deb-check: installed, ran and removed $(basename "$deb")"
