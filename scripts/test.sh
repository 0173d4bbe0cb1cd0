#!/usr/bin/env bash
# Builds every form of the product and runs every test: the emulator with
# sanitizers and optimised, the EFI image, and the image in OVMF.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

for preset in emu emu-release efi; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

for preset in emu emu-release; do
  echo "== test $preset"
  ctest --preset "$preset" -j "$jobs"
done

echo "== EFI image in OVMF"
python3 tests/qemu/qemu_check.py --image build/efi/fwsetup.efi \
  --expect "fwsetup 0.1.0: setup engine driver started" \
  --expect "fwsetup: HII package list on the image handle"
echo "== all tests passed"
