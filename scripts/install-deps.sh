#!/usr/bin/env bash
# Installs every Debian package the build and the tests need (clang, its
# libFuzzer runtime and llvm-symbolizer for the fuzz step, lld), and the
# en_US.UTF-8 and ru_RU.UTF-8 locales the date formatting uses; libvlc-bin writes the media
# library's plugin cache (without it every start loads every plugin);
# xdg-utils gives the client xdg-open, which opens its web pages in the
# desktop's browser, and the run check's client fetches them with curl;
# faketime runs the run check's midnight walk under a fake clock. Quick and
# quiet when all is there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache locales
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libtinyxml2-dev libsodium-dev
  libcurl4-openssl-dev ca-certificates libcpp-httplib-dev uuid-dev
  nlohmann-json3-dev libpng-dev ffmpeg
  libjpeg62-turbo-dev libfreeimage-dev
  liblmdb-dev rapidjson-dev
  clang libclang-rt-dev llvm lld
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libx11-dev libxext-dev libxss-dev libxtst-dev xvfb
  xdotool imagemagick xdg-utils curl faketime
  libpango1.0-dev libfontconfig-dev libfreetype-dev
  libvlc-dev libvlccore-dev vlc-plugin-base libvlc-bin
  libphonenumber-dev
)

# One query for all: each dpkg-query reads the whole package database, some
# quarter of a second on a busy machine, and the run checks call this often.
missing=()
mapfile -t missing < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
  awk -v wanted="${PACKAGES[*]}" '/ ok installed$/ { installed[$1] = 1 }
    END { n = split(wanted, names, " "); for (i = 1; i <= n; ++i) if (!installed[names[i]]) print names[i] }')

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The skins' languages: English and Russian dates and month names.
for LOCALE_NAME in en_US ru_RU; do
  if ! locale -a 2>/dev/null | grep -qiE "^$LOCALE_NAME\.utf-?8$"; then
    echo "Generating the $LOCALE_NAME.UTF-8 locale"
    if ! grep -qE "^$LOCALE_NAME.UTF-8 UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "$LOCALE_NAME.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    $SUDO locale-gen >/dev/null
  fi
done
