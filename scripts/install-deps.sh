#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with.
# Quiet and quick when everything is already present.
set -euo pipefail

# libopenblas0-openmp: the BLAS of the sparse direct solver's dense kernels,
# threaded through the same OpenMP run time as the library. libxtst-dev: the
# window benchmark's mouse and screen through the X server.
PACKAGES=(
  build-essential cmake pkg-config ccache
  qtbase5-dev qtscript5-dev libqt5sql5-sqlite qttools5-dev-tools qt5-image-formats-plugins
  libopencv-dev liblcms2-dev libmagick++-dev libflann-dev liblz4-dev libboost-dev
  libqwt-qt5-dev libeigen3-dev libsuitesparse-dev libopenblas0-openmp libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth opencv-doc libxtst-dev
  libmariadb-dev libsecret-1-dev
  mariadb-server mariadb-client libqt5sql5-mysql openssl libsecret-tools gnome-keyring dbus
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
