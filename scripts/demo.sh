#!/usr/bin/env bash
# Builds the emulator and boots the demo board. Extra arguments go to
# fwsetup-emu (see fwsetup-emu --help); without a display it runs headless.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset emu-release >/dev/null
cmake --build --preset emu-release -j "$(nproc)" --target fwsetup-emu
mkdir -p build/demo
args=(--nvram build/demo/nvram.txt --events build/demo/events.txt --disks build/demo/disks)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  args+=(--headless --timeout 60 --frames build/demo/frames)
  # Unless the caller brings a script, the demo's own walk through setup
  # (scripts/demo-headless.script), from the board's defaults each time:
  # a fresh store and no frames of an earlier run.
  case " $* " in
    *" --script "*) ;;
    *)
      rm -rf build/demo/nvram.txt build/demo/frames
      args+=(--script scripts/demo-headless.script)
      ;;
  esac
fi
exec build/emu-release/fwsetup-emu "${args[@]}" "$@"
