#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and benchmarks with.
# Idempotent: apt-get only installs what is missing. This is the only install step.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git python3
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev llvm-14
  # the linker the test command's builds use (ld.lld)
  lld
  # the format check (tools/check-format.sh)
  clang-format-14
  # guest programs: the MIPS little-endian cross toolchain
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu
  # crypto (SHA-1 for NIDs, SHA-256, AES for saves)
  libssl-dev
  # SDL: the per-user data folder and audio output
  libsdl2-dev
  # texture packs
  libxxhash-dev python3-xxhash libstb-dev
  # mod ZIP archives; unzip is the benchmark's yardstick
  libzip-dev unzip
  # mod catalogues and self-update: HTTPS, the catalogue's JSON reader, and the tests' server
  libcurl4-openssl-dev nlohmann-json3-dev nginx-light curl openssl
  # host fonts: FreeType, the default CJK font, a Latin font, test fonts made with fontTools
  libfreetype-dev fonts-noto-cjk fonts-dejavu-core python3-fonttools
  # movies and music: H.264 and ATRAC decoding, and the ffmpeg command (with libx264) that makes
  # the test movies and decodes the hand-built ATRAC test files
  libavcodec-dev libavutil-dev ffmpeg
  # network tests run inside namespaces
  iproute2 util-linux
  # the ad hoc client's thread test traces its socket calls
  strace
  # disc images for the file-service tests
  xorriso
  # the launcher's message box is tested on a virtual X display
  xvfb xdotool
  # the fullscreen tests run one display with a window manager to carry the switch out
  openbox
  # SDL draws its X11 message box with a 12-point medium, roman, normal-width X core font; Xvfb's
  # built-in "fixed" is semicondensed, so without a font package the box fails and is never
  # shown. The scalable Type 1 fonts match that name at any size, at a twentieth of the size of
  # xfonts-base.
  xfonts-scalable
  # the setup's message boxes too; xwininfo finds them by title
  x11-utils
  # the program's display tests send their window the close request through Xlib
  libx11-dev
  # the Vulkan renderer: loader, lavapipe, validation layers, shader compiler, Dear ImGui;
  # its tests run on a virtual X display
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers glslc libimgui-dev xauth
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
