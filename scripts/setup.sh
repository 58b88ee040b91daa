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
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
