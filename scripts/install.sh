#!/usr/bin/env bash
# Builds both targets and installs them under PREFIX (default /usr/local):
#   PREFIX/bin/vornsfx-pack                 the packer
#   PREFIX/lib/vornsfx/vornsfx.exe          the Windows stub (its default)
#   PREFIX/lib/vornsfx/vornsfx              the Linux stand-in (--target linux)
#   PREFIX/share/man/man1/vornsfx-pack.1    its man page
#
#   bash scripts/install.sh [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-/usr/local}
bash scripts/deps.sh
bash scripts/build.sh
cmake --install build/native --prefix "$prefix"
cmake --install build/win32 --prefix "$prefix"
echo "Installed vornsfx-pack $("$prefix/bin/vornsfx-pack" --version | cut -d' ' -f2) under $prefix"
