#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get as a user would, runs
# `framehost demo` through the installed command in a folder far from the
# build tree, checks what it wrote, and removes the package again.
#   scripts/deb-check.sh [--fresh] [BUILD_DIR]
# BUILD_DIR defaults to build-deb, configured for the runtime alone; a
# complete build folder (as scripts/test.sh passes) is packaged as it is.
# --fresh does it in a minimal system of this machine's Debian release made
# with debootstrap (a few minutes, about 1 GB downloaded and written, all
# removed at the end), where only the package's own dependencies are
# installed, so a missing dependency shows.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
fresh=0
if [ "${1:-}" = --fresh ]; then
  fresh=1
  shift
fi
build="$(realpath -m "${1:-$root/build-deb}")"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
fail() { echo "deb-check: $*" >&2; exit 1; }

# The system the package goes into: this one, or the fresh one under $target.
target=""
in_target() {
  if [ -n "$target" ]; then $sudo chroot "$target" "$@"; else "$@"; fi
}
as_root_in_target() {
  if [ -n "$target" ]; then in_target "$@"; else $sudo "$@"; fi
}
# Named on the command line: sudo would drop it from the environment.
apt_in_target() { as_root_in_target env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

if [ "$fresh" = 0 ] && dpkg-query -W -f='${Status}' framehost 2>/dev/null | grep -q "install ok installed"; then
  # The package is removed at the end: never one the user installed.
  fail "the framehost package is installed already; remove it first (apt-get remove framehost)"
fi
if [ "$fresh" = 1 ] && ! command -v debootstrap >/dev/null; then
  fail "--fresh needs debootstrap (apt-get install debootstrap)"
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

outer="$(mktemp -d /tmp/framehost-deb-check.XXXXXX)"
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    apt_in_target remove --purge -y framehost >/dev/null 2>&1 || true
  fi
  if [ -n "$target" ] && mountpoint -q "$target/proc"; then
    # Never delete through a mounted /proc.
    $sudo umount "$target/proc" || return
  fi
  $sudo rm -rf "$outer"
}
trap cleanup EXIT
# apt reads the package file as its own unprivileged user.
chmod 755 "$outer"

if [ "$fresh" = 1 ]; then
  target="$outer/system"
  release="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  echo "deb-check: making a minimal $release system with debootstrap"
  $sudo debootstrap --variant=minbase "$release" "$target" http://deb.debian.org/debian >"$outer/debootstrap.log" 2>&1 \
    || { tail -20 "$outer/debootstrap.log" >&2; fail "debootstrap failed"; }
  $sudo mount -t proc proc "$target/proc"
  work_in="/tmp/deb-check"
  $sudo mkdir -m 755 "$target$work_in"
else
  work_in="$outer"
fi
work="$target$work_in"   # the same folder, as this machine sees it

$sudo cp "$deb" "$work/"
package="$work_in/$(basename "$deb")"
$sudo chmod 644 "$target$package"

echo "deb-check: installing $(basename "$deb")"
installed=1
if ! apt_in_target install -y "$package" >"$outer/apt.log" 2>&1; then
  # A fresh machine may have no package lists yet.
  apt_in_target update >/dev/null
  apt_in_target install -y "$package" >"$outer/apt.log" 2>&1 \
    || { cat "$outer/apt.log" >&2; fail "apt-get install failed"; }
fi
grep -E "newly installed" "$outer/apt.log" || true

[ "$(in_target sh -c 'command -v framehost')" = /usr/bin/framehost ] \
  || fail "framehost is not /usr/bin/framehost after installing"
$sudo mkdir -p -m 777 "$work/far" "$work/home"
clean=(env -i PATH=/usr/bin:/bin HOME="$work_in/home" LANG=C.UTF-8)
[ "$(in_target "${clean[@]}" sh -c "cd $work_in/far && framehost --version")" = "framehost $version" ] \
  || fail "framehost --version does not say $version"
in_target "${clean[@]}" sh -c "cd $work_in/far && framehost demo" >"$outer/demo.log" 2>&1 \
  || { cat "$outer/demo.log" >&2; fail "framehost demo failed"; }

frames="$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$work/far/out.y4m")"
[ "$frames" -gt 0 ] || fail "out.y4m has no frames"
ffprobe -v error "$work/far/out.png" || fail "out.png is not a picture"
gain="$(sed -n 's/^PSNR .* gain \([0-9.-]*\) dB$/\1/p' "$outer/demo.log")"
[ -n "$gain" ] || { cat "$outer/demo.log" >&2; fail "the demo printed no PSNR gain"; }
awk -v g="$gain" 'BEGIN { exit !(g > 1) }' || fail "the demo's PSNR gain is only $gain dB"
echo "deb-check: framehost demo from /usr/bin/framehost: $frames frames, PSNR gain $gain dB"

# What the package owns alone, to be gone after removing it.
files="$(in_target dpkg -L framehost | grep -vxF -e /. -e /usr -e /usr/bin -e /usr/lib -e /usr/lib/python3 \
         -e /usr/lib/python3/dist-packages || true)"
apt_in_target remove --purge -y framehost >"$outer/remove.log" 2>&1 \
  || { cat "$outer/remove.log" >&2; fail "apt-get remove failed"; }
installed=0
left=()
while IFS= read -r f; do
  if [ -e "$target$f" ]; then left+=("$f"); fi
done <<<"$files"
((${#left[@]} == 0)) || fail "removing the package left ${left[*]}"
echo "deb-check: installed, ran and removed $(basename "$deb")${target:+ in a fresh $release system}"
