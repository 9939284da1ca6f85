#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, if missing.
set -euo pipefail

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

# The firmware is a 32-bit program: its libraries come from the i386 architecture.
dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386

need=()
for p in cmake ninja-build g++ g++-multilib googletest python3 libmbedtls-dev:i386 python3-msgpack \
         libfuse3-dev:i386 fuse3 dosfstools mtools python3-pytest python3-pexpect python3-serial \
         clang-14 clang-tidy-14 libclang-rt-14-dev; do
  have "$p" || need+=("$p")
done
# The format check of tools/check_format.sh.
have clang-format-14 || need+=(clang-format-14)

if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
