#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git dpkg-dev file
  libgtest-dev libgmock-dev libbenchmark-dev libopencv-dev
  libfftw3-dev libzimg-dev libffms2-5 ffmpeg
  python3 python3-dev pybind11-dev python3-numpy python3-pytest python3-distributed
  console-setup-linux
  clang libclang-rt-dev
  chromium chromium-driver python3-selenium
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}" >&2
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
