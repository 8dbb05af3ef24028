#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine:
# host compilers and test libraries, both mingw-w64 cross compilers, wine64 under
# Xvfb for the runtime tests, and the reference archivers used as test oracles
# (the JDK for jar, which writes archives the way Java streams them) and
# benchmark competitors; debootstrap, qemu and mke2fs make and boot the
# emulated Debian machine in which the i686 stage runs wine32; openssl and
# osslsigncode sign self-extractors in the signing tests, whose resources
# Python's pefile and icoutils (wrestool, icotool) read back.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libdeflate-dev libzopfli-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
  wine64 xvfb xauth xdotool imagemagick
  zip unzip p7zip-full libarchive-tools python3 locales default-jdk-headless
  debootstrap qemu-system-x86 e2fsprogs
  openssl osslsigncode python3-pefile icoutils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The Wine tests run programs under other code pages by starting them with a
# locale of that language (Japanese: ANSI and OEM code page 932; Russian: OEM
# code page 866), which glibc offers only once it is generated.
for wanted in ja_JP ru_RU; do
  if ! locale -a 2>/dev/null | grep -qi "^$wanted\.utf-\?8$"; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    echo "generating the locale $wanted.UTF-8"
    if [ -f /etc/locale.gen ] && grep -q "^# *$wanted.UTF-8 UTF-8" /etc/locale.gen; then
      $SUDO sed -i "s/^# *\($wanted.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    elif ! grep -q "^$wanted.UTF-8 UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "$wanted.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    $SUDO locale-gen >/dev/null
  fi
done
