#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine.
# Safe to run again: packages already present are left alone.
set -euo pipefail

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

# Wine runs the 32-bit Windows stub; its 32-bit half needs the i386 packages.
updated=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq
  updated=1
fi

packages=(
  build-essential cmake ninja-build pkg-config
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  libgtest-dev googletest libcli11-dev libbenchmark-dev zlib1g-dev
  default-jdk-headless libjlha-java
  # Independent LZH readers, run as black boxes: in the packer's round
  # trips and by bench/compare.sh; zip and gzip for the packer's benchmark,
  # and the time command that measures them.
  lhasa p7zip-full zip gzip time
  # vornsfx-pack's man page, made from its help text at build time.
  help2man
  # An independent PE reader for the tests that read back what the packer
  # wrote into the Windows stub (for Debian's python3), and Authenticode
  # signing with a throw-away certificate made by openssl.
  python3-pefile osslsigncode openssl
  # The fuzz targets: clang, and its libFuzzer and sanitizer runtimes (only
  # recommended by clang, which is installed without recommendations).
  clang libclang-rt-14-dev
  # The Windows stub under Wine on a virtual display, with a Japanese locale
  # and font so that its Shift-JIS texts draw.
  wine wine32:i386 xvfb xauth xdotool imagemagick locales fonts-ipafont-gothic
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$updated" -eq 1 ] || $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Japanese locale that the Wine prefix is created and run under.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
  if [ -f /etc/locale.gen ] && grep -q '^# *ja_JP.UTF-8 UTF-8' /etc/locale.gen; then
    $SUDO sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
