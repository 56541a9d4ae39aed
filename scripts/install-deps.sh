#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need; does nothing when they are there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-private-dev libxcb-shm0-dev libwayland-dev wayland-protocols
  libavcodec-dev libavformat-dev libavutil-dev ffmpeg
  libyuv-dev libturbojpeg0-dev libjpeg62-turbo-dev
  binutils-mingw-w64-x86-64
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth imagemagick python3-pil xdotool
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-x
  v4l-utils
  icoutils lintian desktop-file-utils appstream nsis
  weston qt6-wayland
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -o DPkg::Lock::Timeout=600
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends \
  -o DPkg::Lock::Timeout=600 "${missing[@]}"
