#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need,
# skipping those already present.
set -euo pipefail
packages=(cmake ninja-build g++ clang clang-format lld python3 libgtest-dev libgmock-dev libbenchmark-dev
          libfreetype-dev libpng-dev zlib1g-dev libsdl2-dev qemu-system-x86 ovmf
          fonts-dejavu-core unifont libjpeg62-turbo-dev libclang-rt-14-dev
          libssl-dev openssl iproute2 dnsmasq-base nginx-light ppp pppoe)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
