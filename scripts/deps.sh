#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-svg-dev libgl-dev libsqlcipher-dev
          libmariadb-dev mariadb-server openssl libgtest-dev libgmock-dev clang-format fonts-dejavu-core
          # Reading Access databases, and the statistics' charts.
          # (Qt Charts finds its OpenGL module through libqt6opengl6-dev.)
          mdbtools-dev qt6-charts-dev libqt6opengl6-dev
          # The tests that kill a program at a given step, or watch what it asks of the system.
          strace
          # Packaging and its checks: the Debian package's dependencies and lintian,
          # the desktop entry and AppStream validators, manual page rendering, the
          # sync service's unit (systemd-analyze).
          dpkg-dev file lintian desktop-file-utils appstream man-db systemd)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
