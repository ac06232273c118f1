#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build and the tests need, when any is missing.
# Quiet and quick when everything is present; uses sudo when not run as root.
set -e
PKGS="cmake ninja-build g++ make python3 pkg-config libgtest-dev libgmock-dev \
qt6-base-dev fonts-ipafont-gothic clang libclang-rt-14-dev xvfb xauth x11-utils openbox xdotool \
unicode-data chromium devscripts desktop-file-utils appstream \
qt6-tools-dev qt6-l10n-tools qt6-translations-l10n librsvg2-bin"
[ $# -gt 0 ] && PKGS="$PKGS $*"
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
