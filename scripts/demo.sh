#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs `framehost demo`
# (pass a video file to process it instead of the generated sample).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$(nproc)" --target runtime
PYTHONPATH="$root/build/python" exec /usr/bin/python3 -m framehost demo "$@"
