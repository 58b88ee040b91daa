#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing bramwelder need.
# Only what is missing is installed; on a machine that has everything it does nothing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config        # build
  libpcre2-dev                            # regular expressions
  libgtest-dev libgmock-dev               # tests
  ffmpeg mkvtoolnix x264 ffmsindex mediainfo  # the media tools bramwelder drives
  mplayer vlc-bin vlc-plugin-base qdbus-qt5   # the players of the cut preview and check, VLC's remote
  dbus tmux                               # player tests: a private session bus; terminal sessions
  chromium                                # web front-end tests: a real browser follows the file:// addresses
)
# The armhf cross-build of the tests (cmake/armhf-toolchain.cmake): the cross
# compiler, qemu-arm, and the armhf libraries through multiarch, whose run-time
# (libc6, libstdc++6) the emulated test programs load.
cross=()
if [ "$(dpkg --print-architecture)" != armhf ]; then
  packages+=(crossbuild-essential-armhf qemu-user)
  cross=(libpcre2-dev:armhf libgtest-dev:armhf libgmock-dev:armhf libstdc++6:armhf)
  packages+=("${cross[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if [ ${#cross[@]} -gt 0 ] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
  "${sudo_cmd[@]}" dpkg --add-architecture armhf
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
