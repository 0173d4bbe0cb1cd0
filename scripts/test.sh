#!/usr/bin/env bash
# Builds every form of the product and runs every test: the emulator with
# sanitizers and optimised, the EFI image, and the image in OVMF.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

echo "== format"
scripts/check-format.sh

for preset in emu emu-release efi; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

for preset in emu emu-release; do
  echo "== test $preset"
  ctest --preset "$preset" -j "$jobs"
done

echo "== the driver in OVMF, dispatched from fwsetup.fv by the launcher"
python3 tests/qemu/qemu_check.py --launcher build/efi/fwlaunch.efi --fv build/efi/fwsetup.fv
echo "== the 2D kit in OVMF: TrueType text and a PNG through the kit"
python3 tests/qemu/gfx_check.py --app build/efi/gfxcheck.efi
echo "== the network client on OVMF's network stack (DHCP, DNS, TCP through a tap device)"
python3 tests/qemu/qemu_net_check.py --netcheck build/efi/netcheck.efi
echo "== the test driver in OVMF: the engine's Form Browser 2, a driver's form set and health; a setup password"
python3 tests/qemu/qemu_driver_check.py --launcher build/efi/fwlaunch.efi --fv build/efi/fwsetup.fv \
  --driver build/efi/testdriver.efi --scenario forms
python3 tests/qemu/qemu_driver_check.py --launcher build/efi/fwlaunch.efi --fv build/efi/fwsetup.fv \
  --driver build/efi/testdriver.efi --scenario password
echo "== all tests passed"
